#!/usr/bin/python3
"""What python3-vobject reads from a vCard file: one JSON line per card.

  vcard_reference.py <path>

Each line holds, separated by tabs, the formatted name, the family, given and
additional names, the first e-mail address and the numbers, each as
"<number>|<types in lower case, comma-separated>" and separated by ";", as
python3-vobject gives them; texts in Windows-1252 (the code page the
program's host build reads in).
"""
import sys

import vobject


def cp1252(text):
    return text.encode('cp1252', errors='replace').decode('latin-1') if text is not None else None


def types(line):
    found = []
    for value in line.params.get('TYPE', []):
        found += [t.strip('"').lower() for t in value.split(',')]
    # vCard 2.1 names its types bare; vobject keeps them as singletons.
    found += [s.lower() for s in line.singletonparams]
    return sorted(set(found))


def main():
    raw = open(sys.argv[1], 'rb').read()
    try:
        text = raw.decode('utf-8')
    except UnicodeDecodeError:
        text = raw.decode('latin-1')
    for card in vobject.readComponents(text):
        n = card.n.value if hasattr(card, 'n') else None
        fields = [
            card.fn.value if hasattr(card, 'fn') else '',
            n.family if n else '',
            n.given if n else '',
            n.additional if n else '',
            card.email.value if hasattr(card, 'email') else '',
            ';'.join(t.value + '|' + ','.join(types(t)) for t in card.contents.get('tel', [])),
        ]
        sys.stdout.buffer.write(('\t'.join(cp1252(f) for f in fields) + '\n').encode('latin-1'))


if __name__ == '__main__':
    main()
