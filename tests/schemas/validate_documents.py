#!/usr/bin/python3
"""The JSON documents the tool writes validate against their schemas in doc/schemas/.

   validate_documents.py TOLVAN SAMPLE_MAKER SCHEMA_DIR SOURCE_DIR [LAYOUT_DIR]

Every document the sources name (a "tolvan-NAME/N" string in SOURCE_DIR) has its schema, and
every schema file in SCHEMA_DIR (NAME.schema.json for the documents whose "schema" field
is NAME with "-" for "/", such as tolvan-list-1.schema.json for "tolvan-list/1"; the
schema's properties.schema.const says which) must have sample command lines in SAMPLES: a schema
added without them fails this test. Each sample runs the tool in a scratch folder on images
made here (a sample image, the same with members added, with faults, one too small to
read, and the sound images of LAYOUT_DIR when it exists) and validates every document it
writes (standard output, one document or JSON Lines, or a file it names). A document with
a field the schema does not know must fail, so that a schema cannot pass by accepting
anything.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Schema title -> sample runs: the arguments ({name} is replaced by the path of a file made
# below), and where the documents are: "stdout", or a file the run writes.
SAMPLES = {
    "tolvan-list/1": [
        {"args": ["--list", "--json", "{sample}"], "documents": "stdout"},
        {"args": ["--list", "--json", "{edited}", "{faulty}", "{tiny}", "{layouts}"],
         "documents": "stdout"},
    ],
    "tolvan-check/1": [
        {"args": ["--check", "--json", "{edited}"], "documents": "stdout"},
        {"args": ["--check", "--json", "{faulty}", "{tiny}", "{layouts}"], "documents": "stdout"},
    ],
    "tolvan-bundle/1": [
        {"args": ["--unpack", "{edited}", "{folder}"], "documents": "{folder}/manifest.json"},
    ],
    "tolvan-diff/1": [
        {"args": ["--diff", "--json", "--all", "{sample}", "{edited}"], "documents": "stdout"},
        {"args": ["--diff", "--json", "{edited}", "{faulty}"], "documents": "stdout"},
        {"args": ["--diff", "--json", "{sample}", "{tiny}"], "documents": "stdout"},
    ],
    "tolvan-rom/1": [
        {"args": ["--rom-info", "--json", "{vga}"], "documents": "stdout"},
        {"args": ["--rom-info", "--json", "{edited}", "vga:1"], "documents": "stdout"},
    ],
    "tolvan-microcode/1": [
        {"args": ["--microcode", "--json", "{sample}"], "documents": "stdout"},
        {"args": ["--microcode", "--json", "{tiny}"], "documents": "stdout"},
    ],
}


# What the samples of a schema must show between them, so that each part of the schema is
# met by a real document (a schema added later may leave its entry out).
COVERS = {
    "tolvan-list/1": [("a layout that cannot be read", lambda d: "layout_error" in d),
                      ("a member", lambda d: bool(d.get("members")))],
    "tolvan-check/1": [("a fault", lambda d: bool(d["faults"])),
                       ("a warning", lambda d: bool(d["warnings"])),
                       ("a sound image", lambda d: d["sound"])],
    "tolvan-bundle/1": [("an add entry", lambda d: any("add" in e for e in d["entries"])),
                        ("a member entry", lambda d: any("index" in e for e in d["entries"]))],
}


def with_add_entry(work, files):
    """The unpacked manifest with a new entry that adds raw.bin as OEM3 code, as a user
    writes one; repack must take it."""
    folder = os.path.join(work, files["folder"])
    shutil.copy(os.path.join(work, "raw.bin"), os.path.join(folder, "new.bin"))
    path = os.path.join(folder, "manifest.json")
    with open(path, encoding="utf-8") as f:
        manifest = json.load(f)
    manifest["entries"].append({"add": {"option": "/oem3", "file": "new.bin"}})
    with open(path, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
    return manifest


def documents_named(source_dir):
    """The document schemas the tool's sources name ("tolvan-list/1", ...)."""
    names = set()
    for path in glob.glob(os.path.join(source_dir, "**", "*.h"), recursive=True):
        with open(path, encoding="utf-8", errors="replace") as f:
            names.update(re.findall(r'"(tolvan-[a-z-]+/[0-9]+)"', f.read()))
    return names


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def run(tolvan, args, cwd, statuses=(0, 1)):
    result = subprocess.run([tolvan] + args, cwd=cwd, capture_output=True, check=False)
    if result.returncode not in statuses:
        fail("tolvan %s: exit status %d\n%s" % (" ".join(args), result.returncode,
                                                  result.stderr.decode(errors="replace")))
    return result


def documents_of(text, what):
    """One indented document, or one document a line (JSON Lines)."""
    text = text.strip()
    if not text:
        fail(what + ": no document")
    try:
        return [json.loads(text)]
    except json.JSONDecodeError:
        pass
    try:
        return [json.loads(line) for line in text.splitlines()]
    except json.JSONDecodeError as error:
        fail("%s: not JSON, nor JSON Lines: %s" % (what, error))
    return []


def make_images(tolvan, sample_maker, work, layout_dir):
    subprocess.run([sample_maker, work], check=True)
    files = {"sample": "sample.bin", "folder": "unpacked", "vga": "vga.rom"}
    with open(os.path.join(work, "raw.bin"), "wb") as raw:
        raw.write(bytes(range(256)) * 4)
    # Members of several kinds; an EPA logo that is no logo bitmap draws a warning.
    run(tolvan, ["--add", "sample.bin", "logo", "logo.bmp", "-o", "edited.bin", "-q"], work, (0,))
    for kind, name in (("vga", "vga.rom"), ("epa1", "raw.bin"), ("group:3", "raw.bin")):
        run(tolvan, ["--add", "edited.bin", kind, name, "-q"], work, (0,))
    files["edited"] = "edited.bin"
    # Faults: a member's data changed (its CRC no longer matches), and the sums with it.
    with open(os.path.join(work, "edited.bin"), "rb") as edited:
        image = bytearray(edited.read())
    last = image.rfind(b"-lh5-")
    image[last + 60] ^= 0xFF
    with open(os.path.join(work, "faulty.bin"), "wb") as faulty:
        faulty.write(image)
    files["faulty"] = "faulty.bin"
    with open(os.path.join(work, "tiny.bin"), "wb") as tiny:
        tiny.write(b"\xff" * 4096)  # no layout to read
    files["tiny"] = "tiny.bin"
    layouts = sorted(glob.glob(os.path.join(layout_dir, "*.bin"))) if layout_dir else []
    return files, layouts


def expand(args, files, layouts, work):
    out = []
    for arg in args:
        if arg == "{layouts}":
            out.extend(layouts)
        else:
            out.append(arg.format(**{k: os.path.join(work, v) for k, v in files.items()}))
    return out


def main():
    if len(sys.argv) < 5:
        fail("usage: validate_documents.py TOLVAN SAMPLE_MAKER SCHEMA_DIR SOURCE_DIR [LAYOUT_DIR]")
    tolvan, sample_maker, schema_dir, source_dir = (os.path.abspath(a) for a in sys.argv[1:5])
    layout_dir = (os.path.abspath(sys.argv[5])
                  if len(sys.argv) > 5 and os.path.isdir(sys.argv[5]) else None)
    try:
        import jsonschema
    except ImportError:
        print("=" * 50)
        print("SKIPPED: python3-jsonschema is not installed; the JSON schemas were not checked")
        print("=" * 50)
        sys.exit(77)

    schemas = {}
    for path in sorted(glob.glob(os.path.join(schema_dir, "*.schema.json"))):
        with open(path, encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        # The name of the documents it describes: the const of their "schema" field.
        title = schema.get("properties", {}).get("schema", {}).get("const", "")
        expected_file = title.replace("/", "-") + ".schema.json"
        if os.path.basename(path) != expected_file:
            fail("%s: the schema of %r documents is to be named %s" % (path, title, expected_file))
        if title not in SAMPLES:
            fail("%s: no sample command line for %s in SAMPLES of %s; add one" %
                 (path, title, os.path.basename(__file__)))
        schemas[title] = schema
    for title in SAMPLES:
        if title not in schemas:
            fail("SAMPLES names %s, which has no schema file in %s" % (title, schema_dir))
    for name in sorted(documents_named(source_dir)):
        if name not in schemas:
            fail("the sources write documents of schema %s, and %s has no schema for them" %
                 (name, schema_dir))

    work = tempfile.mkdtemp(prefix="tolvan-schemas-")
    try:
        files, layouts = make_images(tolvan, sample_maker, work, layout_dir)
        counted = 0
        seen = {title: [] for title in SAMPLES}
        for title, samples in SAMPLES.items():
            # A "$id" that is no absolute URI (such as "tolvan-rom/1") would send the
            # resolver of "#/..." references out to fetch it: they are local.
            schema = dict(schemas[title])
            if "://" not in schema.get("$id", "://"):
                del schema["$id"]
            validator = jsonschema.Draft202012Validator(schema)
            for sample in samples:
                shutil.rmtree(os.path.join(work, files["folder"]), ignore_errors=True)
                args = expand(sample["args"], files, layouts, work)
                result = run(tolvan, args, work)
                what = "tolvan " + " ".join(sample["args"])
                if sample["documents"] == "stdout":
                    docs = documents_of(result.stdout.decode("utf-8"), what)
                else:
                    path = expand([sample["documents"]], files, layouts, work)[0]
                    with open(path, encoding="utf-8") as f:
                        docs = documents_of(f.read(), path)
                if title == "tolvan-bundle/1":
                    docs.append(with_add_entry(work, files))
                    run(tolvan, ["--repack", files["edited"], files["folder"], "-o", "repacked.bin"],
                        work, (0,))
                seen[title].extend(docs)
                for doc in docs:
                    if doc.get("schema") != title:
                        fail("%s: a document of schema %r, not %r" % (what, doc.get("schema"), title))
                    errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.path))
                    if errors:
                        fail("%s: %s at %s" % (what, errors[0].message, list(errors[0].path)))
                    counted += 1
                # The schema knows its fields: one it does not know is refused.
                stray = dict(docs[0], unexpected_field=1)
                if validator.is_valid(stray):
                    fail("%s accepts a field it does not describe" % title)
        for title, covers in COVERS.items():
            for what, holds in covers:
                if not any(holds(doc) for doc in seen.get(title, [])):
                    fail("no sample document of %s shows %s" % (title, what))
        print("%d documents of %d schemas valid" % (counted, len(schemas)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
