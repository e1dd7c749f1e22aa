#!/usr/bin/env python3
"""The text check finds a text in each of the ways the code hands one to a lookup."""

import importlib.machinery
import importlib.util
import sys
import tempfile
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent.parent / "scripts/texts"

loader = importlib.machinery.SourceFileLoader("texts", str(SCRIPT))
texts = importlib.util.module_from_spec(importlib.util.spec_from_loader("texts", loader))
loader.exec_module(texts)

# Each source and the text that it shows.
CASES = {
    "call.cpp": ('void f() { throw AppFailure(localized("Direkt nachgeschlagen.")); }', "Direkt nachgeschlagen."),
    "joined.cpp": ('auto t = uiText("Erster Teil, "\n "zweiter Teil.");', "Erster Teil, zweiter Teil."),
    "template.cpp": ('auto l = decoded<std::vector<Item>>(answer, "Beschriftung: ", errors);', "Beschriftung: "),
    "member.h": ('struct T { const char* what; };\nconstexpr T texts{.what = "Über ein Feld."};', None),
    "member.cpp": ("void g(const T& texts) { localized(texts.what); }", "Über ein Feld."),
    "runtime/runtime_state.h": ('#define P X(std::string, status, Status, "Noch nicht bereit.")', "Noch nicht bereit."),
    # The same form elsewhere is no published state.
    "other_state.h": ('#define Q X(std::string, section, Section, "Nur ein Schlüssel")', None),
}
# Texts that are German in every language, and so are no keys.
GERMAN_ONLY = {"shared/terminal_mount.cpp": 'void h() { throw AppFailure("Nur auf Deutsch."); }'}


def main():
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        (root / "app").mkdir()
        for name, (source, _) in CASES.items():
            (root / "app" / name).parent.mkdir(parents=True, exist_ok=True)
            (root / "app" / name).write_text(source, encoding="utf-8")
        for name, source in GERMAN_ONLY.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(source, encoding="utf-8")
        texts.ROOT = root
        texts.FOLDERS = ["app", "shared"]
        found = texts.texts()
    missing = [text for _, text in CASES.values() if text is not None and text not in found]
    for text in missing:
        print("not found: " + texts.shown(text), file=sys.stderr)
    for key in ("Nur ein Schlüssel", "Nur auf Deutsch."):
        if key in found:
            print("found a key that is no text: " + key, file=sys.stderr)
            return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
