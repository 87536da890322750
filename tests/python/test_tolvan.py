# The Python module against the command line: the facts, the bytes of every change, bad
# input, and many threads on many images.
import json
import os
import pathlib
import random
import threading

import pytest
import tolvan

from components import bmp16, isa_rom, pattern, pci_rom, text_like
from conftest import GALLERY, copy_image, gallery_images, run_tool



@pytest.mark.parametrize("path", gallery_images(), ids=lambda p: p.name)
def test_facts_equal_the_list_json_of_the_command_line(path, tmp_path):
    image = copy_image(path.name, tmp_path)
    status, out = run_tool(tmp_path, "--list", "--json", image.name)
    opened = tolvan.Image.open(str(image))
    cli = json.loads(out)
    lib = json.loads(opened.to_json())
    cli["image"] = lib["image"] = None  # the name as each was given
    assert lib == cli
    listed = [cli.get("system_bios"), *cli.get("members", [])]
    assert [m.offset for m in opened.members] == [m["offset"] for m in listed if m]
    status, out = run_tool(tmp_path, "--check", "--json", image.name)
    cli_check = json.loads(out)
    lib_check = json.loads(opened.check_json())
    cli_check["image"] = lib_check["image"] = None
    assert lib_check == cli_check
    assert [f.line for f in opened.check()] == [f["line"] for f in cli_check["faults"]]
    for member in opened.members:  # every member's data comes back whole
        assert len(opened.extract(str(member.index))) == member.original_size


# One change each: the DOS command line (run in its own folder, files named as given) and
# the module's call on the same bytes.
CASES = {
    "pci": (["/pci", "nic.rom"], {"nic.rom": pci_rom(0x8086, 0x1234, 3)}, lambda i, f: i.add("pci", f["nic.rom"], name="nic.rom")),
    "vga": (["/vga", "vga.rom"], {"vga.rom": pci_rom(0x1002, 0x5159, 4)}, lambda i, f: i.add("vga", f["vga.rom"], name="vga.rom")),
    "isa-address": (["/isa", "isa.rom", "C800"], {"isa.rom": isa_rom(5)}, lambda i, f: i.add("isa", f["isa.rom"], name="isa.rom", isa="C800")),
    "isa": (["/isa", "isa.rom"], {"isa.rom": isa_rom(6)}, lambda i, f: i.add("isa", f["isa.rom"], name="isa.rom")),
    "other-load": (["/other", "8000:0", "oem.bin"], {"oem.bin": text_like(3000, 1)}, lambda i, f: i.add("other", f["oem.bin"], name="oem.bin", load="8000:0")),
    "group": (["/group5", "grp.bin"], {"grp.bin": text_like(2000, 2)}, lambda i, f: i.add("group", f["grp.bin"], name="grp.bin", group=5)),
    "group-slot": (["/group7", "grp.bin"], {"grp.bin": text_like(2000, 3)}, lambda i, f: i.add("group:7", f["grp.bin"], name="grp.bin")),
    "stored": (["/NoCompress", "raw.bin"], {"raw.bin": pattern(1500, 7)}, lambda i, f: i.add("NoCompress", f["raw.bin"], name="raw.bin")),
    "compressed": (["/oem0", "oem.txt"], {"oem.txt": text_like(5000, 4)}, lambda i, f: i.add("oem0", f["oem.txt"], name="oem.txt")),
    "logo-bmp": (["/logo", "logo.bmp"], {"logo.bmp": bmp16()}, lambda i, f: i.add("logo", f["logo.bmp"], name="logo.bmp")),
    "release-logo": (["/logo", "release"], {}, lambda i, f: i.release("logo")),
    "release-oem1": (["/oem1", "release"], {}, lambda i, f: i.release("oem1")),
}


@pytest.mark.parametrize("image_name", [p.name for p in gallery_images()])
@pytest.mark.parametrize("case", sorted(CASES))
def test_a_change_gives_the_bytes_of_the_command_line(image_name, case, tmp_path):
    args, files, call = CASES[case]
    dos = tmp_path / "dos"
    dos.mkdir()
    image = copy_image(image_name, dos)
    before = image.read_bytes()
    for name, data in files.items():
        (dos / name).write_bytes(data)
    status, out = run_tool(dos, image.name, *args)
    after = image.read_bytes()

    opened = tolvan.Image.open(before, name=image.name)
    if image_name == "normal-rich.bin":
        assert status == 0 and after != before, out  # the proof is not only of refusals
    if status != 0 or after == before:
        with pytest.raises(tolvan.Error):
            call(opened, files)
        assert opened.to_bytes() == before
        return
    call(opened, files)
    assert opened.to_bytes() == after, out
    assert len(opened.check()) <= len(tolvan.Image.open(before).check())


def test_a_refused_add_says_why_and_changes_nothing(tmp_path):
    image = copy_image("normal-rich.bin", tmp_path)
    (tmp_path / "big.bin").write_bytes(pattern(300000, 9))
    status, out = run_tool(tmp_path, image.name, "/oem0", "big.bin")
    assert status != 0 or "not enough space" in out
    opened = tolvan.Image.open(str(image))
    before = opened.to_bytes()
    with pytest.raises(tolvan.Error, match="not enough space"):
        opened.add("oem0", pattern(300000, 9), name="big.bin")
    assert opened.to_bytes() == before
    assert "Adding big.bin" in opened.messages


def test_repack_gives_the_bytes_of_the_command_line(tmp_path):
    image = copy_image("normal-rich.bin", tmp_path)
    status, _ = run_tool(tmp_path, "--unpack", image.name, "bundle")
    assert status == 0
    changed = text_like(1400, 8)
    (tmp_path / "bundle" / "06-oem0-code.bin").write_bytes(changed)
    manifest = json.loads((tmp_path / "bundle" / "manifest.json").read_text())
    manifest["entries"] = [e for e in manifest["entries"] if e.get("index") != 8]
    (tmp_path / "bundle" / "manifest.json").write_text(json.dumps(manifest, indent=2))
    opened = tolvan.Image.open(image.read_bytes(), name=image.name)
    status, out = run_tool(tmp_path, "--repack", image.name, "bundle")
    assert status == 0, out

    bundle = opened.unpack()
    files = bundle.files
    files["06-oem0-code.bin"] = changed
    bundle.files = files
    bundle.manifest = json.dumps(manifest, indent=2)
    opened.repack(bundle)
    assert opened.to_bytes() == image.read_bytes()
    assert [m.name for m in opened.members][-1] == "oem1.bin"


def test_an_unchanged_bundle_repacks_to_the_same_bytes():
    for path in gallery_images():
        opened = tolvan.Image.open(str(path))
        if opened.layout == "unreadable":
            continue
        before = opened.to_bytes()
        opened.repack(opened.unpack())
        assert opened.to_bytes() == before, path.name


def test_save_writes_atomically_and_guards(tmp_path):
    opened = tolvan.Image.open(str(GALLERY / "normal-rich.bin"))
    opened.release("oem0")
    target = tmp_path / "out.bin"
    opened.save(target)
    assert target.read_bytes() == opened.to_bytes()
    assert os.listdir(tmp_path) == ["out.bin"]
    # A damaged image is not written over a sound one.
    damaged = bytearray(opened.to_bytes())
    first = opened.members[1]
    damaged[first.offset + 5] ^= 0xFF
    with pytest.raises(tolvan.Error, match="is not written"):
        tolvan.Image.open(bytes(damaged)).save(target)
    assert target.read_bytes() == opened.to_bytes()


def test_messages_reach_the_callback():
    opened = tolvan.Image.open(str(GALLERY / "normal-rich.bin"))
    said = []
    opened.on_message(said.append)
    opened.add("oem0", text_like(3000, 5), name="new.bin")
    assert said and said[0].startswith("Adding new.bin ") and said[0] == opened.messages


def test_bytes_like_inputs_and_paths(tmp_path):
    data = (GALLERY / "normal-rich.bin").read_bytes()
    one = tolvan.Image.open(bytearray(data))
    two = tolvan.Image.open(memoryview(data))
    three = tolvan.Image.open(GALLERY / "normal-rich.bin")
    assert one.to_bytes() == two.to_bytes() == three.to_bytes() == data
    (tmp_path / "oem.txt").write_bytes(text_like(2000, 6))
    os.chdir(tmp_path)
    one.add("oem0", "oem.txt")
    two.add("oem0", text_like(2000, 6), name="oem.txt")
    assert one.to_bytes() == two.to_bytes()


BAD_CALLS = [
    lambda i: i.add("nokind", b"x", name="x"),
    lambda i: i.add("pci", b"not a rom", name="x.rom"),
    lambda i: i.add("oem0", b"x"),
    lambda i: i.add("group", b"x", name="x", group=40),
    lambda i: i.add("other", b"x", name="x"),
    lambda i: i.add("isa", isa_rom(1), name="x", isa="zz"),
    lambda i: i.extract("pci:Z"),
    lambda i: i.extract("no-such-name.bin"),
    lambda i: i.release("0"),
    lambda i: i.release("fnt5"),
]


@pytest.mark.parametrize("call", range(len(BAD_CALLS)))
def test_bad_requests_raise_and_change_nothing(call):
    opened = tolvan.Image.open(str(GALLERY / "normal-rich.bin"))
    before = opened.to_bytes()
    with pytest.raises((tolvan.Error, ValueError)):
        BAD_CALLS[call](opened)
    assert opened.to_bytes() == before


def test_bad_images_raise_never_crash(tmp_path):
    with pytest.raises(tolvan.Error):
        tolvan.Image.open(str(tmp_path / "missing.bin"))
    with pytest.raises(tolvan.Error):
        tolvan.Image.open(str(tmp_path))
    with pytest.raises(TypeError):
        tolvan.Image.open(12)
    tiny = tolvan.Image.open(b"\x00" * 100)
    assert [f.kind for f in tiny.check()] == ["layout"] and tiny.members == []
    with pytest.raises(tolvan.Error):
        tiny.add("oem0", b"x", name="x")
    # Damaged copies of gallery images: every call gives an answer or an Error.
    rng = random.Random(24)
    for path in gallery_images()[:6]:
        data = bytearray(path.read_bytes())
        members = tolvan.Image.open(bytes(data)).members
        if not members:
            continue
        for _ in range(8):
            damaged = bytearray(data)
            at = rng.choice(members).offset + rng.randrange(0, 40)
            for k in range(rng.randrange(1, 6)):
                damaged[(at + k) % len(damaged)] = rng.randrange(256)
            image = tolvan.Image.open(bytes(damaged))
            image.check()
            image.to_json()
            for call in (lambda: image.extract("1"), lambda: image.release("1"),
                         lambda: image.add("oem0", text_like(800, 1), name="x.bin"),
                         lambda: image.repack(image.unpack())):
                try:
                    call()
                except tolvan.Error:
                    pass


def test_many_threads_on_many_images():
    paths = gallery_images()
    jobs = [(paths[n % len(paths)], n) for n in range(48)]

    def work(path, n):
        image = tolvan.Image.open(path.read_bytes(), name=path.name)
        facts = (image.to_json(), len(image.check()))
        try:
            image.add("oem%d" % (n % 3), text_like(1500 + n * 37, n), name="t%d.bin" % n)
        except tolvan.Error:
            pass
        return facts, image.to_bytes()

    expected = [work(p, n) for p, n in jobs]
    results = [None] * len(jobs)

    def thread(k):
        for j in range(k, len(jobs), 8):
            results[j] = work(*jobs[j])

    threads = [threading.Thread(target=thread, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected
