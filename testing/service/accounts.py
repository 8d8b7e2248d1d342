"""The service's account table: the demo accounts, the directory that the user
search finds besides them, and the table a test gives instead.

An account: password, display, email; balance {amount (1/100000 of the
currency unit, a credit negative), currency}; groups [{number, name}];
contacts [{user, type (1 a user, 2 a phone contact), display, group (the
client's group mask)}], a phone contact known by its name with its numbers
[[kind, number], ...], its name parts (first, middle, last, company, zip,
area) and, once a client sent it, its whole UserInfoV2 (info, hex);
always_online; sip (a party reached over SIP, seen online over SIP, whose
calls the service answers); the own profile's numbers
[[kind, number], ...] (five at most, as the client last sent them), its
details as the client last sent them (birth [year, month, day], sex,
country, city, province, street, language, homepage) and verified [numbers
the service has verified as the user's own]."""
import json

SEARCH_BY_EMAIL = 4  # the search kind that asks for one e-mail address exactly


def demo_accounts():
    """Several accounts that know each other, a balance, an echo-test account."""
    return {
        "alice": {"password": "secret", "display": "Alice", "email": "alice@example.com",
                  "balance": {"amount": -1250000, "currency": "EUR"},
                  "groups": [{"number": 1, "name": "Friends"}, {"number": 2, "name": "Work"}],
                  # a contact's "group" is the client's group mask: bit n for group n
                  "contacts": [{"user": "bob", "group": 1 << 1}, {"user": "carol", "group": 1 << 2},
                               {"user": "echo123", "group": 0},
                               {"user": "Office", "type": 2, "first": "Office", "numbers": [[2, "+31201234567"]],
                                "group": 1 << 2}]},
        "bob": {"password": "secret", "display": "Bob", "email": "bob@example.com",
                "balance": {"amount": -500000, "currency": "USD"},
                "groups": [{"number": 1, "name": "Friends"}],
                "contacts": [{"user": "alice", "group": 1 << 1}, {"user": "echo123", "group": 0}]},
        "carol": {"password": "secret", "display": "Carol", "email": "carol@example.com",
                  "contacts": [{"user": "alice"}]},
        # Online whether or not its answerer (testing/echo) is logged on; the
        # answerer logs on with this password and answers the calls.
        "echo123": {"password": "echo-answerer", "display": "Echo test", "always_online": True},
        # A party the service reaches over SIP: nobody logs on to it, its
        # gateway answers every call (answering.py).
        "sipdesk": {"password": "", "display": "Front desk (SIP)", "sip": True},
    }


def demo_directory():
    """People the user search finds besides the accounts; none of them can log on."""
    return [
        {"user": "anna.smith", "display": "Anna Smith", "email": "anna@example.org", "country": 528,
         "city": "Delft"},
        {"user": "bob.smith", "display": "Bob Smith", "email": "bobsmith@example.org", "country": 826,
         "city": "London"},
        {"user": "smithy", "display": "J. Smith", "email": "smithy@example.net", "country": 276, "city": "Berlin"},
        {"user": "dora", "display": "Dora Explorer", "email": "dora@example.org", "country": 724,
         "city": "Madrid"},
    ]


def parse_accounts(path, pairs):
    """The table of a JSON file (user -> account), or of --account user:password
    pairs (no contacts, no balance), or the demo table."""
    if path:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    if pairs:
        table = {}
        for pair in pairs:
            user, _, rest = pair.partition(":")
            password, _, display = rest.partition(":")
            table[user] = {"password": password, "display": display or user.capitalize(),
                           "email": user + "@example.com"}
        return table
    return demo_accounts()


def find(accounts, user):
    """The name under which the table holds a user, in any letter case; None."""
    if user in accounts:
        return user
    return next((name for name in accounts if name.lower() == user.lower()), None)


def bare_number(number):
    """A number without its leading "+" and then "0" characters: "+0044.." and
    "0044.." are the same number."""
    return number.lstrip("+").lstrip("0")


def verified_marks(account):
    """Per profile number (five), whether the service verified it."""
    verified = {bare_number(n) for n in account.get("verified", [])}
    numbers = (list(account.get("numbers", [])) + [[0, ""]] * 5)[:5]
    return [bool(number) and bare_number(number) in verified for _kind, number in numbers]
