#!/usr/bin/python3
"""Reads a contacts file written by the program with a real reader.

  check_contact_file.py xml <path> <report>     xmllint must find it well-formed
  check_contact_file.py vcard <path> <report>   python3-vobject must parse every card

Details go to the report file, one "CARD {...}" line per vCard with what
vobject made of it. The verdict is reported as the peer's port: 1 the file
passed, 2 it did not. Then the peer waits to be stopped.
"""
import json
import subprocess
import sys
import time


def check_xml(path, report):
    result = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
    report.write(result.stderr)
    return result.returncode == 0


def check_vcard(path, report):
    import vobject
    with open(path, 'rb') as f:
        text = f.read().decode('latin-1')
    try:
        for card in vobject.readComponents(text):
            info = {
                'fn': card.fn.value if hasattr(card, 'fn') else None,
                'n': str(card.n.value.family) if hasattr(card, 'n') else None,
                'street': card.adr.value.street if hasattr(card, 'adr') else None,
                'tels': [t.value for t in card.contents.get('tel', [])],
                'version': card.version.value,
            }
            report.write('CARD ' + json.dumps(info, sort_keys=True) + '\n')
    except Exception as e:  # any parse failure fails the file
        report.write(f'ERROR {e!r}\n')
        return False
    return True


def main():
    kind, path, report_path = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(report_path, 'w', encoding='utf-8') as report:
        ok = check_xml(path, report) if kind == 'xml' else check_vcard(path, report)
    print(f'PORT {1 if ok else 2}', flush=True)
    time.sleep(300)


if __name__ == '__main__':
    main()
