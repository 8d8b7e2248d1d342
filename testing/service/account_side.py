"""The account side of the connection-server double: the log-on and the own
data it brings (profile numbers and their verification marks, the balance),
contacts with their approval and presence, contacts and groups deleted and
groups added, the user search, the change of password, the invitation mail
and display-picture news. A mixin of the
server (connection_server.Server): it works on the server's account table,
logged-on links and events."""
import accounts
import sigwire
from accounts import SEARCH_BY_EMAIL, demo_directory

ONLINE = 3
ONLINE_SIP = 8       # reached through the service's SIP gateway
OFFLINE = 7          # also the own "appear offline"
RESULT_OK = 1
RESULT_BAD_LOGON = 3
RESULT_NAME_TAKEN = 2
RESULT_PASSWORD = 9
APPROVAL_TEXT = 61
VERIFICATION_INFO = 104         # per own number: the service verified it
# a contact's presence while the request to add it waits: at the asker, at the one asked
PHONE_NR_INFO = 96
AWAITING_APPROVAL = 100
TO_BE_APPROVED = 101
# What a profile (UserInfoV2) details beside the numbers, kept under these
# words; the e-mail address is kept apart (the account's "email").
PROFILE_DETAILS = ("birth", "sex", "country", "city", "province", "street", "language", "homepage")
# The longest message a client reads: its decoder walks a message with 16-bit
# cursors. One a datagram, without the reliable layer, a message is shorter
# still: what an IPv4 datagram holds.
MAX_MESSAGE = 0xFFFF
MAX_DATAGRAM = 0xFFFF - 20 - 8
# The name elements FirstNameV1 .. AreacodeV1 by the word an account or a
# phone contact keeps each under.
NAME_ELEMENTS = (("first", 127), ("middle", 128), ("last", 129), ("company", 130), ("zip", 131), ("area", 132))


def names_of(message):
    """The name elements a message carries, by their words."""
    return {word: message.read_string(code) for word, code in NAME_ELEMENTS if message.has(code)}


def add_names(message, entry):
    """The name elements an entry keeps, onto a message."""
    for word, code in NAME_ELEMENTS:
        if word in entry:
            message.add(code, sigwire.w_string(entry[word], 40))
    return message


class AccountSide:
    def picture_changed(self, user, checksum):
        """A user's new display picture: its checksum to every logged-on user
        who has the user as a contact, who then asks the user's client for it."""
        with self.lock:
            self.pictures[user] = checksum
        self.event("PICTURE user=%s checksum=%08x" % (user, checksum))
        for watcher, link in list(self.users.items()):
            if watcher == user or link.lost or link.session is None or not link.session.logged_on:
                continue
            contacts = self.accounts.get(watcher, {}).get("contacts", [])
            if any(c["user"] == user and c.get("type", 1) == 1 for c in contacts):
                link.send(self.reply(link, 35).user_name(user).picture_checksum(checksum), answer=False)

    def add_contact(self, link, message):
        """Request 5: a user (UsernameV1) must exist and not be a contact yet
        (results 1, 3 unknown, 2 already there); a phone contact (UserInfoV2)
        is taken. The answer 105 names the contact as the request did."""
        contacts = self.accounts.setdefault(link.session.user, {}).setdefault("contacts", [])
        answer = self.reply(link, 105).query_id(message.read_query_id())
        user = message.read_string(sigwire.USERNAME)
        if user is not None:
            known = user in self.accounts or any(p["user"] == user for p in demo_directory())
            if not known:
                result = RESULT_BAD_LOGON  # 3: no such user
            elif any(c["user"] == user and c.get("type", 1) == 1 for c in contacts):
                result = RESULT_NAME_TAKEN  # 2: already a contact
            else:
                contacts.append({"user": user, "group": 0})
                result = RESULT_OK
            answer.result(result, 0, "").user_name(user)
            if result == RESULT_OK:
                self.ask_approval(link.session.user, contacts[-1], message.read_string(APPROVAL_TEXT) or "")
                status = AWAITING_APPROVAL if contacts[-1].get("pending") else self.presence(user)
                answer.user_info(user, self.accounts.get(user, {}).get("display", ""), "", status=status)
            link.send(answer)
            return
        info = message.find(sigwire.USER_INFO_V2)
        if info is None:
            link.send(answer.result(RESULT_BAD_LOGON, 0, "").user_name(""))
            return
        reader = sigwire.Reader(info)
        reader.u16()
        reader.u8()
        # kept whole: its numbers, names and address come back at every log-on
        contacts.append(dict({"user": reader.string(), "type": 2, "group": 0, "info": info.hex()},
                             **names_of(message)))
        link.send(add_names(answer.result(RESULT_OK, 0, "").add(sigwire.USER_INFO_V2, info), contacts[-1]))

    def modify_contact(self, link, message):
        """Request 10: a contact changed by the user (UsernameV1 its old name,
        UserInfoV2 the new record, a phone contact's numbers in
        PhoneNrInfoV1): kept under its new name and answered by 112 with
        result 1 and the request's elements (event "MODIFIED old=.. new=..")."""
        old = message.read_string(sigwire.USERNAME) or ""
        infos = message.read_user_infos()
        if not infos:
            link.send(self.reply(link, 112).result(RESULT_BAD_LOGON, 0, "").user_name(old))
            return
        kind, new = infos[0][0], infos[0][1]
        contacts = self.accounts.setdefault(link.session.user, {}).setdefault("contacts", [])
        for contact in contacts:
            if contact["user"] == old and contact.get("type", 1) == kind:
                contact["user"] = new
                if kind == 2:
                    for word, _ in NAME_ELEMENTS:
                        contact.pop(word, None)
                    contact.pop("numbers", None)
                    contact.update(names_of(message), info=message.find(sigwire.USER_INFO_V2).hex())
        self.event("MODIFIED old=%s new=%s" % (old, new))
        answer = self.reply(link, 112).result(RESULT_OK, 0, "").user_name(old)
        for code in (sigwire.USER_INFO_V2, sigwire.CONTACT_GROUP_NR, PHONE_NR_INFO):
            if message.has(code):
                answer.add(code, message.find(code))
        link.send(add_names(answer, names_of(message)))

    def ask_approval(self, asker, contact, text):
        """A user who can log on must approve being added: the contact waits,
        and the one asked hears of it now (107, presence 101, the text) or at
        the next log-on."""
        asked = self.accounts.get(contact["user"])
        if asked is None or asked.get("always_online") or asked.get("sip") or contact["user"] == asker:
            return
        contact["pending"] = True
        requests = asked.setdefault("requests", [])
        requests[:] = [r for r in requests if r["user"] != asker] + [{"user": asker, "text": text}]
        self.event("APPROVAL asked by=%s of=%s" % (asker, contact["user"]))
        link = self.users.get(contact["user"])
        if link is not None and not link.lost and link.session is not None and link.session.logged_on:
            self.send_request(link, requests[-1])

    def send_request(self, link, request):
        message = self.reply(link, 107).user_info(
            request["user"], self.accounts.get(request["user"], {}).get("display", ""), "",
            status=TO_BE_APPROVED)
        if request["text"]:
            message.add(APPROVAL_TEXT, sigwire.w_string(request["text"], 256))
        link.send(message, answer=False)

    def approve(self, link, message):
        """Request 7: the user approves one who asked; an approval nobody
        asked for changes nothing. Both then see each other's presence."""
        approver = link.session.user
        asker = message.read_string(sigwire.USERNAME) or ""
        account = self.accounts.get(approver, {})
        requests = account.get("requests", [])
        if not any(r["user"] == asker for r in requests):
            self.event("REFUSED approval by=%s of=%s: nothing asked" % (approver, asker))
            return
        account["requests"] = [r for r in requests if r["user"] != asker]
        for contact in self.accounts.get(asker, {}).get("contacts", []):
            if contact["user"] == approver and contact.get("type", 1) == 1:
                contact.pop("pending", None)
        contacts = account.setdefault("contacts", [])
        if not any(c["user"] == asker and c.get("type", 1) == 1 for c in contacts):
            contacts.append({"user": asker, "group": 0})
        self.event("APPROVAL given by=%s to=%s" % (approver, asker))
        link.send(self.reply(link, 110).user_name(asker).user_status(self.presence(asker)), answer=False)
        self.tell_watchers(approver)

    def delete_contact(self, link, message):
        """Request 6: the contact named (UserInfoV2, else UsernameV1) leaves
        the account; the answer 106 names it with its type."""
        infos = message.read_user_infos()
        user = infos[0][1] if infos else message.read_string(sigwire.USERNAME)
        kind = infos[0][0] if infos else 1
        contacts = self.accounts.setdefault(link.session.user, {}).setdefault("contacts", [])
        kept = [c for c in contacts if not (c["user"] == user and c.get("type", 1) == kind)]
        if len(kept) == len(contacts):
            self.event("REFUSED delete of %s: no such contact" % user)
            return
        self.accounts[link.session.user]["contacts"] = kept
        self.event("CONTACT deleted by=%s user=%s" % (link.session.user, user))
        answer = self.reply(link, 106).result(RESULT_OK, 0, "").user_name(user)
        link.send(answer.user_info(user, contact_type=kind))

    def add_group(self, link, message):
        """Request 24: a new group under the lowest free number (1 to 63) of
        the parent given; the answer 123 carries the request's query number
        and the number in the group acknowledgement."""
        group = message.read_contact_group()
        groups = self.accounts.setdefault(link.session.user, {}).setdefault("groups", [])
        taken = {g["number"] for g in groups}
        number = next((n for n in range(1, 64) if n not in taken), None)
        answer = self.reply(link, 123).query_id(message.read_query_id())
        if group is None or number is None:
            link.send(answer.result(36 if group else 35, 0, ""))
            return
        parent, _, name = group
        groups.append({"number": number, "name": name, "parent": parent})
        self.event("GROUP added by=%s number=%d name=%s" % (link.session.user, number, name))
        link.send(answer.result(RESULT_OK, 0, "").contact_group(number, name, parent).group_acknowledge(number))

    def delete_group(self, link, message):
        """Request 26: an empty group goes (answer 125); one that still holds a
        contact is refused with 38."""
        group = message.read_contact_group()
        account = self.accounts.setdefault(link.session.user, {})
        groups = account.setdefault("groups", [])
        number = group[1] if group else -1
        found = [g for g in groups if g["number"] == number]
        answer = self.reply(link, 125)
        if not found:
            self.event("REFUSED group delete %d: no such group" % number)
            return
        if any(int(c.get("group", 0)) & (1 << number) for c in account.get("contacts", [])):
            link.send(answer.result(38, 0, ""))
            return
        account["groups"] = [g for g in groups if g["number"] != number]
        self.event("GROUP deleted by=%s number=%d" % (link.session.user, number))
        link.send(answer.result(RESULT_OK, 0, "").contact_group(number, found[0]["name"],
                                                                 int(found[0].get("parent", 0))))

    def mail(self, link, message):
        """Request 22, an invitation mail: an event with its fields, then the
        answer 121 with the scripted result (mail_result, 1 by default) and,
        on success, the request back."""
        request = message.read_mail_request()
        self.event("MAIL user=%s sender=%s template=%s parameters=%s partner=%d" %
                   (request[0], request[1], request[2], request[3], request[5]))
        result = int(self.settings.get("mail_result", 1))
        answer = self.reply(link, 121).result(result, 0, "")
        if result == RESULT_OK:
            answer.add(sigwire.MAIL_REQUEST, message.find(sigwire.MAIL_REQUEST))
        link.send(answer)

    def directory(self):
        """Everyone a search can find: the accounts, then the demo directory."""
        people = [{"user": user, "display": account.get("display", ""), "email": account.get("email", ""),
                   "country": account.get("country", 0), "city": account.get("city", "")}
                  for user, account in self.accounts.items()]
        extra = [{"user": p["user"], "display": p.get("display", ""), "email": p.get("email", ""), "country": 0,
                  "city": ""} for p in self.settings.get("search_extra", [])]
        return people + demo_directory() + extra

    def search(self, link, message):
        """Request 8: the matches in answers of search_chunk users, then the end."""
        by_kind = message.read_search_kind() if message.read_search() is None else None
        kind = by_kind[0] if by_kind else 0
        text, country, _province, city, _language, _sex, _age_from, _age_to = \
            by_kind[1] if by_kind else message.read_search()
        wanted = text.strip().lower()

        def matches(person):
            if kind == SEARCH_BY_EMAIL:
                return bool(wanted) and person["email"].lower() == wanted
            if wanted and wanted not in (person["user"].lower(), person["email"].lower()) and \
                    wanted not in person["display"].lower():
                return False
            if country and person["country"] != country:
                return False
            return not city or person["city"].lower() == city.lower()

        found = [p for p in self.directory() if matches(p)]
        limit = max(0, int(self.settings["search_limit"]))
        chunk = max(1, int(self.settings["search_chunk"]))
        shown = found[:limit]
        query = message.read_query_id()
        for start in range(0, len(shown), chunk):
            answer = self.reply(link, 108).result(RESULT_OK, 0, "").query_id(query)
            for person in shown[start:start + chunk]:
                answer.user_info(person["user"], person["display"], person["email"], status=self.presence(
                    person["user"]) if person["user"] in self.accounts else OFFLINE, country=person["country"],
                    city=person["city"])
            link.send(answer)
        link.send(self.reply(link, 108).result(RESULT_OK, 1 if len(found) > limit else 0, "").query_id(query))

    def change_password(self, link, message):
        """Type 11: the old password must be the account's; answer 114 with 1,
        or 9 with second value 1 (old password wrong) or 0 (new one too weak)."""
        account = self.accounts.get(link.session.user, {})
        new = message.read_string(sigwire.PASSWORD) or ""
        old = message.read_string(sigwire.OLD_PASSWORD) or ""
        if account.get("password") != old:
            result, value = RESULT_PASSWORD, 1
        elif len(new) < 4:
            result, value = RESULT_PASSWORD, 0
        else:
            account["password"] = new
            result, value = RESULT_OK, 0
        answer = self.reply(link, 114).result(result, value, "")
        if result == RESULT_OK:
            # an accepted change carries the new password back
            answer.add(sigwire.PASSWORD, sigwire.w_string(new, 40))
        link.send(answer)

    def logon(self, link, message, register):
        session = link.session
        user = message.user
        password = message.read_string(sigwire.PASSWORD) or ""
        result = self.settings["logon_result"]
        account = self.accounts.get(user)
        if result is None:
            if register:
                result = RESULT_NAME_TAKEN if account is not None else RESULT_OK
            else:
                # An always-online account without a password is a pretence
                # that nobody can log on to.
                result = RESULT_OK if account is not None and account.get("password") == password and \
                    (password or not account.get("always_online")) and not account.get("sip") \
                    else RESULT_BAD_LOGON
        if result == RESULT_OK and account is None:
            account = self.accounts[user] = {"password": password, "display": user.capitalize(),
                                             "email": user + "@example.com"}
        session.user = user
        answer = self.reply(link, 103 if register else 101).result(result, 0, "")
        if result != RESULT_OK:
            link.send(answer)
            return
        session.logged_on = True
        status = message.read_userstatus()
        session.status = status[0] if status else ONLINE
        self.users[user] = link
        self.own_info(answer, user, session.status)
        answer.oru_info(0, 144)
        answer.interval(self.settings["hb_unit"], self.settings["hb_value"])
        # the client's interval until it announces another; an unknown unit it takes as 20 s
        link.interval = None
        self.take_interval(link, self.settings["hb_unit"], self.settings["hb_value"], unknown=20.0)
        link.send(answer)
        self.send_account(link, account)
        self.tell_watchers(user)
        self.offline_at_logon(link, user)

    def own_info(self, message, user, status=ONLINE):
        """The user's own data: UserInfoV2 with the profile's numbers and,
        once the client has sent them, which of them the service verified
        (VerificationInfoV1)."""
        account = self.accounts.get(user, {})
        message.user_info(user, account.get("display", ""), account.get("email", ""), status=status,
                          numbers=[tuple(n) for n in account.get("numbers", [])],
                          voip_in=account.get("voip_in", ""), withheld=account.get("withheld", False),
                          profile={k: account[k] for k in PROFILE_DETAILS if k in account})
        if "numbers" in account:
            message.add(VERIFICATION_INFO, bytes(accounts.verified_marks(account)))
        return add_names(message, account.get("names", {}))

    def take_profile(self, user, message):
        """A profile the client sends (9): the service keeps its numbers, its
        details (address, city, province, country, gender, birth date, home
        page, language, e-mail) and name elements (the local area code among
        them)."""
        own = [info for info in message.read_user_infos() if info[1].lower() == user.lower()]
        if not own:
            return
        numbers = [[kind, number] for kind, number in own[0][4]]
        account = self.accounts.setdefault(user, {})
        account["numbers"] = numbers
        details = message.read_profile(user)
        account.update({k: details[k] for k in PROFILE_DETAILS})
        # the address the service writes to: no profile leaves the account without one
        if details["email"]:
            account["email"] = details["email"]
        account["names"] = names_of(message)
        voip_in, withheld = message.read_caller_id()
        account["voip_in"], account["withheld"] = voip_in, withheld
        self.event("PROFILE user=%s numbers=%s voip_in=%s withheld=%s" % (
            user, ",".join("%d:%s" % (k, n) for k, n in numbers if n), voip_in, "yes" if withheld else "no"))

    def set_caller_id(self, c):
        """The account's own caller-ID number (the VoIP-in number of its
        UserInfoV2) and whether it is withheld, as the test sets them."""
        user = accounts.find(self.accounts, c["user"])
        if user is None:
            return {"error": "no such account"}
        self.accounts[user]["voip_in"] = c.get("number", "")
        self.accounts[user]["withheld"] = bool(c.get("withheld", False))
        return {"ok": True}

    def verified(self, user, number):
        """The verification proved the number the user's own."""
        account = self.accounts.setdefault(user, {})
        known = account.setdefault("verified", [])
        if accounts.bare_number(number) not in {accounts.bare_number(n) for n in known}:
            known.append(number)
        self.event("VERIFIED user=%s number=%s" % (user, number))

    def presence(self, user):
        """The status others see of a user."""
        account = self.accounts.get(user, {})
        link = self.users.get(user)
        if account.get("sip"):
            return ONLINE_SIP
        if link is None or link.lost or link.session is None or not link.session.logged_on:
            return ONLINE if account.get("always_online") else OFFLINE
        return OFFLINE if link.session.status == OFFLINE else link.session.status

    def send_account(self, link, account):
        """What the service tells a client after its log-on: groups, contacts
        with their presence, the balance."""
        groups = account.get("groups", [])
        if groups:
            message = self.reply(link, 126)
            for group in groups:
                message.contact_group(group["number"], group["name"])
            link.send(message, answer=False)
        contacts = account.get("contacts", [])
        if self.settings["whole_contact_list"]:
            for message in self.contact_lists(link, contacts):
                link.send(message, answer=False)
            contacts = []
        for contact in contacts:
            kind = contact.get("type", 1)
            name = contact["user"]
            message = self.contact_info(self.reply(link, 107), contact)
            add_names(message, contact)
            message.contact_group_number(contact.get("group", 0))
            if kind == 1 and name in self.pictures:
                message.picture_checksum(self.pictures[name])
            link.send(message, answer=False)
        for request in account.get("requests", []):
            self.send_request(link, request)
        balance = account.get("balance")
        if balance:
            link.send(self.reply(link, 115).balance(balance["amount"], balance["currency"]), answer=False)

    def contact_info(self, message, contact):
        """The contact's UserInfoV2 onto the message, with its presence."""
        kind = contact.get("type", 1)
        name = contact["user"]
        if kind == 1:
            display = contact.get("display", self.accounts.get(name, {}).get("display", ""))
            status = AWAITING_APPROVAL if contact.get("pending") else self.presence(name)
            return message.user_info(name, display, "", status=status)
        if "info" in contact:
            return message.add(sigwire.USER_INFO_V2, bytes.fromhex(contact["info"]))
        # a phone contact is known by its name and holds its numbers; it has no display name
        return message.user_info(name, "", "", status=0, contact_type=kind,
                                 numbers=[tuple(n) for n in contact.get("numbers", [])])

    def contact_lists(self, link, contacts):
        """The whole contact list as messages 107 of a UserInfoV2 each
        contact, as few as can hold it: each as long as the client can read
        (MAX_MESSAGE bytes encoded). The list form carries no group, name
        elements or picture of a contact."""
        longest = MAX_DATAGRAM if link.kind == "udp" and link.plain else MAX_MESSAGE
        messages = []
        message, size = None, 0
        for contact in contacts:
            record = self.contact_info(sigwire.Message(), contact).elements[0]
            grows = 4 + len(record[1])
            if message is None or size + grows > longest:
                message = self.reply(link, 107)
                size = len(message.encode())
                messages.append(message)
            message.add(*record)
            size += grows
        return messages

    def tell_watchers(self, user):
        """Presence 110 to every logged-on user who has this one as a contact."""
        status = self.presence(user)
        for watcher, link in list(self.users.items()):
            if watcher == user or link.lost or link.session is None or not link.session.logged_on:
                continue
            contacts = self.accounts.get(watcher, {}).get("contacts", [])
            if any(c["user"] == user and c.get("type", 1) == 1 and not c.get("pending") for c in contacts):
                link.send(self.reply(link, 110).user_name(user).user_status(status), answer=False)

    def lose(self, link):
        """The link's account goes offline when this was its link."""
        session = link.session
        if session is None or not session.logged_on:
            return
        session.logged_on = False
        if self.users.get(session.user) is link:
            del self.users[session.user]
            self.tell_watchers(session.user)

    def set_balance(self, c):
        """The account's balance as the test sets it; a logged-on client is
        told at once (115)."""
        user = accounts.find(self.accounts, c["user"])
        if user is None:
            return {"error": "no such account"}
        account = self.accounts[user]
        currency = c.get("currency", account.get("balance", {}).get("currency", "EUR"))
        account["balance"] = {"amount": int(c["amount"]), "currency": currency}
        self.event("BALANCE user=%s amount=%d currency=%s" % (user, account["balance"]["amount"], currency))
        link = self.users.get(user)
        if link is None or link.lost or link.session is None or not link.session.logged_on:
            return {"ok": True, "told": False}
        link.send(self.reply(link, 115).balance(account["balance"]["amount"], currency), answer=False)
        return {"ok": True, "told": True}
