"""The service's caller-ID verification, played for the client's tests: written
from the wire formats alone.

Type 30 with PhoneNrInfoV1 and no GuidV1 asks for an SMS with a code to the
number: answered by 129 (accepted) and 28 (delivered), both with result 1 and
the request's QueryIdV1, in the scripted order; the code is kept for the
account and number. Type 30 with GuidV1 checks a typed code: 129 with result 1
when it is the code sent to that number, 34 otherwise. 129 and 131 carry the
request's PhoneNrInfoV1 back, as the client's reader requires. Type 32 asks for a call
on which the user keys in VerificationCodeV1: answered by 131 with result 1
and the code as the user keyed it (the scripted "keyed" code, else the one
asked for).

A number proved so (the right code typed back, or keyed in on the call)
becomes a verified number of the account: the log-on and profile answers
mark it in VerificationInfoV1 from then on (event "VERIFIED user=..
number=..").

Script (control "verify"): sms_code (the code the SMS carries), order
("accepted_first" or "delivered_first"), refuse [type, result, end cause] (that
answer carries the refusal), keyed, call_result [result, end cause]; sent
{user: {number: code}} (codes an SMS brought earlier, which the user may type
back), forget [users] (the numbers the service verified for them are
forgotten; the next log-on marks none). Every
request is logged as "VERIFY type=.. kind=.. number=.. [guid=..] [code=..]
[source=flag,party,tag,name] [mac=1] [unique=..]".
"""
import sigwire
from sigwire import Reader

PHONE_NR_INFO = 96
GUID = 94
VERIFICATION_CODE = 115
END_CAUSE = 18
SOURCE_V3 = 112


def read_phone_numbers(message):
    """The five (kind, number) pairs of PhoneNrInfoV1, or None."""
    body = message.find(PHONE_NR_INFO)
    if body is None:
        return None
    r = Reader(body)
    return [(r.u16(), r.string()) for _ in range(5)]


def read_source(message):
    body = message.find(SOURCE_V3)
    if body is None:
        return None
    r = Reader(body)
    party = r.u16()
    flag = r.u8()
    name = r.string()
    r.u8()
    tag = r.u16()
    return flag, party, tag, name


class Verification:
    def __init__(self, server):
        self.server = server
        self.codes = {}  # (user, number) -> the code sent
        self.reset()

    def reset(self):
        self.settings = {"sms_code": "K7Q2", "order": "accepted_first", "refuse": None, "keyed": None,
                         "call_result": None}

    def configure(self, c):
        for name in self.settings:
            if name in c:
                self.settings[name] = c[name]
        for user, codes in c.get("sent", {}).items():
            for number, code in codes.items():
                self.codes[(user, number)] = code
        for user in c.get("forget", []):
            self.server.accounts.get(user, {}).pop("verified", None)
        return {"ok": True}

    def answer(self, link, message):
        """True when the message was a verification request (answered)."""
        if message.type not in (30, 32) or message.read_query_id() is None:
            return False
        numbers = read_phone_numbers(message)
        if numbers is None:
            return False
        kind, number = numbers[0]
        query = message.read_query_id()
        guid = message.read_string(GUID)
        code = message.read_string(VERIFICATION_CODE)
        parts = ["VERIFY type=%d kind=%d number=%s" % (message.type, kind, number)]
        if guid is not None:
            parts.append("guid=%s" % guid)
        if code is not None:
            parts.append("code=%s" % code)
        source = read_source(message)
        if source is not None:
            parts.append("source=%d,%d,%d,%s" % source)
        if message.has(sigwire.MAC_ADDRESS):
            parts.append("mac=1")
        unique = message.read_string(sigwire.UNIQUE_ID)
        if unique is not None:
            parts.append("unique=%s" % unique[:3])
        self.server.event(" ".join(parts))
        user = link.session.user
        self.numbers = message.find(PHONE_NR_INFO)
        self.number = number
        if message.type == 32:
            self.call(link, query, code or "")
        elif guid is not None:
            right = self.codes.get((user, number)) == guid
            if right:
                self.server.verified(user, number)
            link.send(self.server.reply(link, 129).result(1 if right else 34, 0, "").query_id(query)
                      .add(PHONE_NR_INFO, self.numbers))
        else:
            self.sms(link, query, user, number)
        return True

    def refusal(self, link, mtype, query):
        refuse = self.settings["refuse"]
        answer = self.server.reply(link, mtype).query_id(query)
        if mtype == 129:
            answer.add(PHONE_NR_INFO, self.numbers)
        if refuse and refuse[0] == mtype:
            answer.result(refuse[1], 0, "")
            if len(refuse) > 2 and refuse[2] is not None:
                answer.add(END_CAUSE, sigwire.w_u16(refuse[2]) + sigwire.w_string("", 256))
            return answer, True
        return answer.result(1, 0, ""), False

    def sms(self, link, query, user, number):
        self.codes[(user, number)] = self.settings["sms_code"]
        order = (129, 28) if self.settings["order"] == "accepted_first" else (28, 129)
        for mtype in order:
            answer, refused = self.refusal(link, mtype, query)
            link.send(answer)
            if refused:
                return

    def call(self, link, query, code):
        answer = self.server.reply(link, 131).query_id(query).add(PHONE_NR_INFO, self.numbers)
        result = self.settings["call_result"]
        if result:
            answer.result(result[0], 0, "")
            if len(result) > 1 and result[1] is not None:
                answer.add(END_CAUSE, sigwire.w_u16(result[1]) + sigwire.w_string("", 256))
        else:
            keyed = self.settings["keyed"]
            answer.result(1, 0, "").add(VERIFICATION_CODE, sigwire.w_string(keyed if keyed else code, 10))
            if not keyed or keyed == code:
                self.server.verified(link.session.user, self.number)
        link.send(answer)
