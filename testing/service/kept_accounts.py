"""What the demo's users change at the service, kept between its runs: the
account table (profiles with their details and the local area code,
contacts and groups, passwords, approvals, accounts registered) and the
display pictures announced, in a JSON file of the demo's own.

A file that is not such a table is set aside beside itself (".damaged-" and
the time) and the demo starts from its fixed accounts. While another demo
keeps the same file, this one keeps nothing. The file is replaced whole, so
a demo stopped in the middle of a write leaves the last one."""
import fcntl
import json
import os
import sys
import time

VERSION = 1


def expect(condition, what):
    if not condition:
        raise ValueError(what)


def is_text(value):
    return isinstance(value, str)


def is_number(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_account(user, account):
    """Raises ValueError unless the account holds what the service reads of
    it, of the kinds it reads."""
    expect(isinstance(account, dict), "account %r is no record" % user)
    for word in ("password", "display", "email", "voip_in", "city", "province", "street", "homepage"):
        expect(is_text(account.get(word, "")), "%s of %r" % (word, user))
    for word in ("sex", "country", "language"):
        expect(is_number(account.get(word, 0)), "%s of %r" % (word, user))
    birth = account.get("birth", [1980, 1, 1])
    expect(isinstance(birth, list) and len(birth) == 3 and all(is_number(v) for v in birth),
           "birth date of %r" % user)
    contacts = account.get("contacts", [])
    expect(isinstance(contacts, list), "contacts of %r" % user)
    for contact in contacts:
        expect(isinstance(contact, dict) and is_text(contact.get("user")), "a contact of %r" % user)
        expect(is_number(contact.get("type", 1)) and is_number(contact.get("group", 0)), "a contact of %r" % user)
    groups = account.get("groups", [])
    expect(isinstance(groups, list), "groups of %r" % user)
    for group in groups:
        expect(isinstance(group, dict) and is_number(group.get("number")) and is_text(group.get("name")),
               "a group of %r" % user)
    numbers = account.get("numbers", [])
    expect(isinstance(numbers, list) and all(
        isinstance(n, list) and len(n) == 2 and is_number(n[0]) and is_text(n[1]) for n in numbers),
        "numbers of %r" % user)
    expect(isinstance(account.get("verified", []), list) and all(is_text(n) for n in account.get("verified", [])),
           "verified numbers of %r" % user)
    requests = account.get("requests", [])
    expect(isinstance(requests, list) and all(
        isinstance(r, dict) and is_text(r.get("user")) and is_text(r.get("text")) for r in requests),
        "approvals asked of %r" % user)
    names = account.get("names", {})
    expect(isinstance(names, dict) and all(is_text(v) for v in names.values()), "names of %r" % user)
    balance = account.get("balance")
    expect(balance is None or (isinstance(balance, dict) and is_number(balance.get("amount")) and
                               is_text(balance.get("currency"))), "balance of %r" % user)


def read(text):
    """(accounts, pictures) of a kept file's text; ValueError when it is not
    a table this demo wrote."""
    kept = json.loads(text)
    expect(isinstance(kept, dict) and kept.get("version") == VERSION, "not a table of this demo")
    accounts, pictures = kept.get("accounts"), kept.get("pictures", {})
    expect(isinstance(accounts, dict), "no accounts")
    for user, account in accounts.items():
        check_account(user, account)
    expect(isinstance(pictures, dict) and all(is_number(v) for v in pictures.values()), "pictures")
    return accounts, pictures


class KeptAccounts:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.lock = None
        self.written = None  # the table as last written or read: nothing to write while it stays so

    def note(self, text):
        print("demo service: " + text, file=sys.stderr, flush=True)

    def open(self, fixed):
        """The table to start from: the fixed accounts with the kept ones in
        their place, and the kept pictures. None as the path afterwards: this
        demo keeps nothing. Nothing is written before a user changes
        something."""
        table, pictures = self.start(fixed)
        self.written = self.text(table, pictures)
        return table, pictures

    def start(self, fixed):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        lock = open(self.path + ".lock", "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            self.note("another demo keeps its users' changes in %s; this one keeps nothing" % self.path)
            self.path = None
            return fixed, {}
        self.lock = lock  # held while the process lives
        try:
            with open(self.path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return fixed, {}
        except (OSError, UnicodeDecodeError) as error:
            return self.set_aside(fixed, error)
        try:
            accounts, pictures = read(text)
        except (ValueError, RecursionError) as error:
            return self.set_aside(fixed, error)
        return dict(fixed, **accounts), pictures

    def set_aside(self, fixed, error):
        aside = "%s.damaged-%s" % (self.path, time.strftime("%Y%m%d-%H%M%S"))
        try:
            os.replace(self.path, aside)
        except OSError as failure:
            self.note("%s is unreadable (%s) and stays; this demo keeps nothing (%s)" % (self.path, error, failure))
            self.path = None
            return fixed, {}
        self.note("%s was unreadable (%s): set aside as %s; starting from the fixed accounts" %
                  (self.path, error, aside))
        return fixed, {}

    @staticmethod
    def text(accounts, pictures):
        return json.dumps({"version": VERSION, "accounts": accounts, "pictures": pictures}, indent=1,
                          sort_keys=True)

    def save(self, accounts, pictures):
        """The table written when it changed."""
        if self.path is None:
            return
        text = self.text(accounts, pictures)
        if text == self.written:
            return
        new = self.path + ".new"
        # the users' passwords are in it: for the user alone
        with os.fdopen(os.open(new, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(new, self.path)
        self.written = text
