#!/usr/bin/python3
"""Independent reference data for the country and dialling-plan tables.

Reads rows from stdin and prints one line per disagreement with Debian's data:
  plans:     "<iso numeric> <calling code>" rows, checked against python3-phonenumbers
  countries: "<iso numeric> <alpha-2>" rows, checked against the iso-codes tables
Output lines: "<iso numeric> <what> <ours> <reference>", and for countries
also every ISO 3166-1 entry the rows lack ("<numeric> missing - <alpha-2>").
"""
import json
import re
import sys

ISO_DIR = '/usr/share/iso-codes/json'


def iso_entries():
    with open(f'{ISO_DIR}/iso_3166-1.json', encoding='utf-8') as f:
        current = json.load(f)['3166-1']
    with open(f'{ISO_DIR}/iso_3166-3.json', encoding='utf-8') as f:
        withdrawn = json.load(f)['3166-3']
    by_numeric = {int(e['numeric']): e['alpha_2'] for e in current}
    old = {}
    for e in withdrawn:
        if 'numeric' in e and 'alpha_2' in e:
            old.setdefault(int(e['numeric']), e['alpha_2'])
    return by_numeric, old


def check_plans(rows):
    import phonenumbers
    from phonenumbers import PhoneMetadata
    by_numeric, old = iso_entries()
    for numeric, code in rows:
        alpha2 = by_numeric.get(numeric) or old.get(numeric)
        ref = ''
        meta = None
        if alpha2:
            ref_code = phonenumbers.country_code_for_region(alpha2)
            ref = str(ref_code) if ref_code else ''
            meta = PhoneMetadata.metadata_for_region(alpha2)
        if ref == '1' and code.startswith('1') and len(code) > 1:
            # North American territories: our code carries the area code,
            # which must be one of the region's leading digits.
            leading = meta.leading_digits if meta is not None else None
            if leading and re.fullmatch(leading, code[1:]):
                continue
            print(f'{numeric} area-code {code} 1+{leading}')
            continue
        if code != ref:
            print(f'{numeric} calling-code {code or "-"} {ref or "-"}')


def check_countries(rows):
    by_numeric, old = iso_entries()
    seen = set()
    for numeric, alpha2 in rows:
        seen.add(numeric)
        ref = by_numeric.get(numeric)
        if ref is None:
            ref = old.get(numeric)
            kind = 'withdrawn' if ref else 'unknown'
            print(f'{numeric} {kind} {alpha2} {ref or "-"}')
            continue
        if alpha2 != ref.lower():
            print(f'{numeric} alpha-2 {alpha2} {ref.lower()}')
    for numeric in sorted(set(by_numeric) - seen):
        print(f'{numeric} missing - {by_numeric[numeric].lower()}')


def main():
    mode = sys.argv[1]
    rows = []
    for line in sys.stdin:
        parts = line.split()
        if parts:
            rows.append((int(parts[0]), parts[1] if len(parts) > 1 else ''))
    if mode == 'plans':
        check_plans(rows)
    else:
        check_countries(rows)


if __name__ == '__main__':
    main()
