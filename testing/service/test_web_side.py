"""The web side's double as a restarted program's live update meets it: the
version request with its query, then per file the three forms asked in turn
(installer, archive, the file itself) with their sizes, then the download;
every request kept for the test."""
import http.client
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPLY = b"DIRECTORY=files\r\nBrivora.exe=2.1.0.0\r\nDastrel.dll=2.1.0.0\r\n"


class WebSideTest(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.mkdtemp()
        with open(os.path.join(self.files, "Brivora.exe"), "wb") as f:
            f.write(b"MZ" + bytes(range(256)) * 8)
        with zipfile.ZipFile(os.path.join(self.files, "Dastrel.dll.zip"), "w") as z:
            z.writestr("Dastrel.dll", b"MZ library")
        with open(os.path.join(self.files, "reply.txt"), "wb") as f:
            f.write(REPLY)
        self.process = subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "web_side.py"), "--files", self.files,
                                         "--version-reply", os.path.join(self.files, "reply.txt")],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def tearDown(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        for name in os.listdir(self.files):
            os.remove(os.path.join(self.files, name))
        os.rmdir(self.files)

    def get(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, response.getheader("Content-Length"), body

    def test_what_a_restarted_live_update_asks_is_served(self):
        # the request of kind 2 ("DoLiveUpdate:2"), its values as the program writes them
        query = ("/latestversion.aspx?requestversion=4&ip=127.0.0.1&mac=0A1B2C3D4E5F&manual=yes&vcir=2"
                 "&username=alice&MAJORV=2&MINORV=0&BUILDV=17&OS=2_6.1.7601&UT=0%20days%2001:02:03")
        self.assertEqual(self.get(query)[::2], (200, REPLY))
        expected = {
            "Brivora.exe": [404, 404, 200],      # only the file itself is offered
            "Dastrel.dll": [404, 200, 404],      # only as an archive
        }
        for name, statuses in expected.items():
            with self.subTest(name=name):
                forms = ["/files/Setup" + name, "/files/" + name + ".zip", "/files/" + name]
                answers = [self.get(form) for form in forms]
                self.assertEqual([status for status, _, _ in answers], statuses)
                status, length, body = answers[statuses.index(200)]
                self.assertEqual(int(length), len(body), "a size the program can read before it downloads")
        with open(os.path.join(self.files, "Brivora.exe"), "rb") as f:
            self.assertEqual(self.get("/files/Brivora.exe")[2], f.read())
        kept = self.get("/requests")[2]
        self.assertTrue(kept.startswith(b"GET " + query.encode() + b" 0\r\n"), kept[:200])
        self.assertEqual(kept.count(b"GET /files/"), 7)


if __name__ == "__main__":
    unittest.main()
