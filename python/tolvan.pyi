"""BIOS flash image components in memory (libtolvan)."""

import os
from typing import Callable, Dict, List, Optional, Union

__version__: str

BytesLike = Union[bytes, bytearray, memoryview]
PathLike = Union[str, os.PathLike]

class Error(Exception):
    """An operation failed; the text is the tool's message."""

class Member:
    index: int
    offset: int
    span: int
    method: str
    compressed_size: int
    original_size: int
    load_segment: int
    load_offset: int
    type: str
    option: str
    kind: str
    name: str
    crc_stored: int
    crc_computed: Optional[int]
    crc_ok: bool
    decode: str

class Fault:
    kind: str
    member: Optional[int]
    type: str
    offset: int
    what: str
    line: str

class Bundle:
    manifest: str
    files: Dict[str, bytes]
    def __init__(self) -> None: ...

class Image:
    @staticmethod
    def open(source: Union[PathLike, BytesLike], name: Optional[str] = None) -> "Image": ...
    @property
    def name(self) -> str: ...
    @property
    def layout(self) -> str: ...
    @property
    def members(self) -> List[Member]: ...
    @property
    def messages(self) -> str: ...
    def check(self) -> List[Fault]: ...
    def extract(self, member: str) -> bytes: ...
    def add(
        self,
        kind: str,
        data: Union[PathLike, BytesLike],
        name: Optional[str] = None,
        stored: bool = False,
        load: Optional[str] = None,
        isa: Optional[str] = None,
        group: Optional[int] = None,
    ) -> None: ...
    def release(self, member: str) -> None: ...
    def unpack(self) -> Bundle: ...
    def repack(self, bundle: Bundle) -> None: ...
    def finish(self) -> bool: ...
    def to_bytes(self) -> bytes: ...
    def to_json(self) -> str: ...
    def check_json(self) -> str: ...
    def save(self, path: PathLike) -> None: ...
    def on_message(self, callback: Optional[Callable[[str], None]]) -> None: ...
