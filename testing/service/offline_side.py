"""The offline messages of the connection-server double: texts queued for a
user by the control command offline, delivered at each log-on of the user
until the client acknowledges them (the script setting lose_acks drops the
acknowledgements, as a client killed before they went out would). A mixin of the server
(connection_server.Server): it works on the server's offline queues, lock and
links."""
import threading


class OfflineSide:
    def counts(self, user):
        return self.offline_counts.setdefault(user, {"delivered": 0, "acknowledged": 0, "repeated_acks": 0,
                                                     "lost_acks": 0, "logons": 0})

    def offline_at_logon(self, link, user):
        """Every message still queued for the user, from a thread of its own."""
        self.counts(user)["logons"] += 1
        waiting = sorted(self.offline.get(user, {}).items())
        if waiting:
            threading.Thread(target=self.deliver_offline, args=(link, user, waiting), daemon=True).start()

    def deliver_offline(self, link, user, waiting):
        """Every message still queued, one 602 each, while the link lasts."""
        for number, (sender, text) in waiting:
            with self.lock:
                session = link.session
                if link.lost or session is None or not session.logged_on:
                    return
                message = self.reply(link, 602).queued_message(sender, number, text)
                session.sequence += 1
                message.sequence = session.sequence
                data = link.seal(message.encode(encrypted=True))
                self.counts(user)["delivered"] += 1
                # The reliable layer is the server's, under its lock; a TCP
                # link writes on its own lock and may wait for the client.
                if link.kind != "tcp":
                    link.transmit(data)
            if link.kind == "tcp":
                link.transmit(data)

    def acknowledge(self, user, number):
        counts = self.counts(user)
        if self.settings["lose_acks"]:
            # As if the client had ended before its acknowledgement went out:
            # the message comes again at the next log-on.
            counts["lost_acks"] += 1
            return
        if self.offline.get(user, {}).pop(number, None) is not None:
            counts["acknowledged"] += 1
        else:
            counts["repeated_acks"] += 1
