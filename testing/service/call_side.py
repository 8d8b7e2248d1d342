"""The service's call side, played for the client's tests: the PSTN gateway
that answers a call to a telephone number with scripted progress, the SMS
centre that answers a request and a cancel, and the click-to-call exchange
that rings both telephones with progress 312 to 317. Written from the wire
formats alone, like the rest of the double. Calls between two users need
nothing here: the connection server relays their messages.

Script (control command "calls"): pstn {number: [steps]} with the steps
accept, ringing, connect, busy, rejected, no_answer, hangup (the default for
every number: accept, ringing, connect); codecs [kinds the gateway takes];
sms_result, sms_text, sms_end_cause (none), cancel_result; click2call [312 ..
317 or "end:<cause>:<location>"], click2call_charge [six amounts]. Events:
"PSTN number=.. call=..", "PSTN release call=.. cause=..", "SMS guid=..
to=..", "SMS cancel guid=..", "CLICK2CALL a=.. b=..".
"""
import struct

import sigwire

CALL_ID = 12
END_CAUSE = 18
RESPONSE_REQUIRED = 27
MEDIA_INFO_V1 = 16
MEDIA_INFO_V2 = 50
SESSION_TYPE = 62
CLICK_TO_CALL_CHARGE = 89
END_LOCATION = 92
GUID = 94
SMS_REQUEST_TYPE = 103
SOURCE_V3 = 112

SESSION_CLICK2CALL = 4
NUMBER = 2
RESULT_OK = 1
RESULT_SCHEDULED = 46
BUSY = 2
NO_ANSWER = 3
REJECTED = 24
NORMAL = 1


def media_info(codec, address=b"\x7f\0\0\1", port=0):
    """MediaInfoV2's record with one codec: NAT type, local and public
    address (4 bytes as held, u32 port), port kind, NAT known, prophecy,
    connection, codec count, five codecs, option1 to option5."""
    body = sigwire.w_u16(0) + address + sigwire.w_u32(port) + address + sigwire.w_u32(port)
    body += sigwire.w_u16(2) + sigwire.w_i32(0) + sigwire.w_u32(0) + sigwire.w_i32(0)
    body += sigwire.w_u8(1) + struct.pack(">5h", codec, 0, 0, 0, 0) + sigwire.w_bool(True)
    return body + b"\1\1\1\0", body


def read_codecs(message):
    body = message.find(MEDIA_INFO_V2)
    if body is None or len(body) < 44:
        return []
    # After the NAT type, two addresses, port kind, NAT known, prophecy and
    # connection: the count, then five codecs.
    count = min(body[32], 5)
    return list(struct.unpack(">5h", body[33:43]))[:count]


def end_cause(cause, text=""):
    return sigwire.w_u16(cause) + sigwire.w_string(text, 256)


class CallSide:
    def __init__(self, server):
        self.server = server
        self.reset()

    def reset(self):
        self.pstn = {}
        self.codecs = [1, 2, 10]
        self.sms_result = RESULT_OK
        self.sms_text = ""
        self.sms_end_cause = None
        self.cancel_result = RESULT_OK
        self.click2call = [312, 313, 314, 315, 316, 317]
        self.click2call_charge = None
        self.calls = {}  # call id -> number, of the PSTN calls under way

    def configure(self, c):
        for name in ("codecs", "sms_result", "sms_text", "sms_end_cause", "cancel_result", "click2call",
                     "click2call_charge"):
            if name in c:
                setattr(self, name, c[name])
        if "pstn" in c:
            self.pstn.update(c["pstn"])
        if c.get("reset"):
            self.reset()
        return {"ok": True}

    def answer(self, link, message):
        """True when the message was the call side's."""
        t = message.type
        if message.p2p:
            return False
        if t == 27:
            self.sms(link, message)
            return True
        if t == 301:
            session_type = message.find(SESSION_TYPE)
            if session_type is not None and struct.unpack(">H", session_type)[0] == SESSION_CLICK2CALL:
                self.click_to_call(link, message)
            else:
                self.pstn_call(link, message)
            return True
        if t == 305:
            call_id = message.find(CALL_ID)
            cause = message.find(END_CAUSE)
            self.server.event("PSTN release call=%s cause=%s" % (
                call_id.hex() if call_id else "-", struct.unpack(">H", cause[:2])[0] if cause else "-"))
            self.calls.pop(call_id, None)
            if message.has(RESPONSE_REQUIRED):
                link.send(self.reply(link, 306, call_id))
            return True
        return t in (303, 304, 306, 309)

    def reply(self, link, mtype, call_id):
        answer = self.server.reply(link, mtype)
        if call_id is not None:
            answer.add(CALL_ID, call_id)
        return answer

    # --- calls to telephone numbers -------------------------------------------------------

    def pstn_call(self, link, message):
        destination = message.read_destination()
        number = destination[1] if destination else ""
        call_id = message.find(CALL_ID)
        self.server.event("PSTN number=%s call=%s" % (number, call_id.hex() if call_id else "-"))
        steps = self.pstn.get(number, ["accept", "ringing", "connect"])
        offered = read_codecs(message)
        codec = next((kind for kind in offered if kind in self.codecs), None)
        self.calls[call_id] = number
        for step in steps:
            if step == "accept":
                if codec is None:
                    link.send(self.reply(link, 302, call_id).result(5, 0, "no common codec")
                              .add(END_CAUSE, end_cause(25)))
                    return
                v2, v1 = media_info(codec)
                link.send(self.reply(link, 302, call_id).result(RESULT_OK).add(MEDIA_INFO_V2, v2)
                          .add(MEDIA_INFO_V1, v1))
            elif step == "ringing":
                link.send(self.reply(link, 303, call_id))
            elif step == "connect":
                link.send(self.reply(link, 304, call_id))
            elif step in ("busy", "rejected"):
                link.send(self.reply(link, 302, call_id).result(2, 0, step)
                          .add(END_CAUSE, end_cause(BUSY if step == "busy" else REJECTED)))
                return
            elif step in ("no_answer", "hangup"):
                link.send(self.reply(link, 305, call_id)
                          .add(END_CAUSE, end_cause(NO_ANSWER if step == "no_answer" else NORMAL))
                          .add(RESPONSE_REQUIRED, b""))
                return

    # --- SMS ------------------------------------------------------------------------------

    def sms(self, link, message):
        kind = message.find(SMS_REQUEST_TYPE)
        kind = struct.unpack(">H", kind)[0] if kind else 1
        guid = message.read_string(GUID) or ""
        answer = self.server.reply(link, 28).add(GUID, sigwire.w_string(guid))
        if kind == 7:
            self.server.event("SMS cancel guid=%s" % guid)
            link.send(answer.result(self.cancel_result))
            return
        destination = message.read_destination()
        self.server.event("SMS guid=%s to=%s" % (guid, destination[1] if destination else "-"))
        if destination:
            answer.add(sigwire.DESTINATION, sigwire.w_u16(destination[0]) + sigwire.w_string(destination[1]))
        answer.result(self.sms_result, 0, self.sms_text)
        if self.sms_end_cause is not None:
            answer.add(END_CAUSE, end_cause(self.sms_end_cause))
        link.send(answer)

    # --- click-to-call --------------------------------------------------------------------

    def click_to_call(self, link, message):
        destination = message.read_destination()
        source = message.find(SOURCE_V3)
        self.server.event("CLICK2CALL a=%s b=%s" % ("yes" if source else "-",
                                                      destination[1] if destination else "-"))
        call_id = message.find(CALL_ID)
        for step in self.click2call:
            if isinstance(step, str) and step.startswith("end:"):
                _, cause, location = step.split(":")
                link.send(self.reply(link, 305, call_id).add(END_CAUSE, end_cause(int(cause)))
                          .add(END_LOCATION, sigwire.w_u16(int(location))))
                return
            progress = self.reply(link, int(step), call_id)
            if int(step) == 312 and self.click2call_charge:
                progress.add(CLICK_TO_CALL_CHARGE, struct.pack(">6q", *self.click2call_charge))
            link.send(progress)


def delivery_report(status):
    """The XML document of an SMS delivery report with this status."""
    return ("<?xml version=\"1.0\"?><smsdc-notify><notification><Status>%d</Status>"
            "</notification></smsdc-notify>" % status)
