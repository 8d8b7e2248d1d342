/*
 * Sends problem reports to a local web double and checks the requests it received, so path and
 * body are judged as they went over the wire. The trace ring, log ring, user name, registered
 * secrets and web address are shared by the whole process, which is why each step sets them up in
 * order before the report that depends on them.
 */
#include "app/ProblemReport.h"

#include <gtest/gtest.h>

#include "app/LineRing.h"
#include "app/tests/WebSideDouble.h"

namespace {

std::string Value(const std::string& path, const std::string& name)
{
    const size_t at = path.find("&" + name + "=");
    if (at == std::string::npos)
        return "<none>";
    // The 2 counts "&" and "=": with "&VUN=jan&" found at 0, the value starts at 5 and stops
    // before the next "&".
    const size_t start = at + name.size() + 2;
    const size_t end = path.find('&', start);
    return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

TEST(ProblemReports, ReachTheWebSideWithTheirFactsAndNoSecret)
{
    CWebSideDouble web;
    ASSERT_TRUE(web.Start()) << web.Log();
    SetWebSideAddress(web.Address().c_str());

    // Lines left by earlier tests would break the exact body comparisons below.
    GetTraceRing().Clear();
    GetLogRing().Clear();
    // A report made before any line: both headings, nothing under them.
    ReportProblemToServer(false, true, "", "Hidden dialog shown", "");
    // A secret held by the program never leaves, wherever it turns up.
    RegisterReportSecret("hunter22pass");
    GetTraceRing().Add("2026-12-13 10:00:00\tlog-on as jan with hunter22pass");
    GetLogRing().Add("2026-12-13 10:00:01\tconnected");
    ASSERT_TRUE(TrySetCurrentUserName("jan", 100));
    ReportProblemToServer(false, true, "10.1.2.3", "Server Timeout & more",
                          "Heartbeat interval at failtime:%d ms", 20000);
    // Here the secret is in the subject, so the path is tested too; the second argument, false,
    // leaves out both headings.
    ReportProblemToServer(false, false, "", "hunter22pass", "plain");
    TrySetCurrentUserName("", 100);
    ForgetReportSecrets();

    const std::vector<TWebRequest> requests = web.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const TWebRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path.find("hunter22pass"), std::string::npos) << r.path;
        EXPECT_EQ(r.body.find("hunter22pass"), std::string::npos) << r.body;
        EXPECT_EQ(r.path.rfind("/MailTextV2.aspx?subject=", 0), 0u) << r.path;
        EXPECT_EQ(Value(r.path, "PRODUCT"), "app_tests");
        EXPECT_NE(Value(r.path, "ip"), "<none>");
        EXPECT_NE(Value(r.path, "user"), "<none>");
        EXPECT_NE(Value(r.path, "cp"), "<none>");
        EXPECT_NE(Value(r.path, "CST"), "<none>");
        EXPECT_NE(Value(r.path, "TVM"), "<none>");
        EXPECT_EQ(Value(r.path, "DOMAIN"), "brivora.net");
    }
    // Empty text, trace and log leave just the separators, in the layout that requests[1] shows
    // filled.
    EXPECT_EQ(requests[0].body, "\r\n\r\nTrace:\r\n\r\n\r\nLog:\r\n");
    EXPECT_EQ(Value(requests[0].path, "VUN"), "<none>"); // nobody logged on, no account stored
    EXPECT_EQ(Value(requests[0].path, "PVUN"), "<none>");
    EXPECT_EQ(Value(requests[0].path, "ADR"), "<none>");

    // The subject goes in as it is (blanks carried as %20).
    EXPECT_EQ(requests[1].path.rfind("/MailTextV2.aspx?subject=Server%20Timeout%20&%20more&ip=", 0), 0u);
    EXPECT_EQ(Value(requests[1].path, "VUN"), "jan");
    EXPECT_EQ(Value(requests[1].path, "ADR"), "10.1.2.3");
    EXPECT_EQ(requests[1].body,
              "Heartbeat interval at failtime:20000 ms\r\n\r\nTrace:\r\n2026-12-13 10:00:00\tlog-on as jan "
              "with *****\r\n\r\nLog:\r\n2026-12-13 10:00:01\tconnected");
    EXPECT_EQ(requests[2].body, "plain");
}

TEST(ProblemReports, AnUnreachableWebSideLosesTheReportQuietly)
{
    // The address outlives the test, so it is replaced again at the end.
    SetWebSideAddress("http://127.0.0.1:1");
    TProblemReport report;
    report.subject = "x";
    EXPECT_FALSE(SendProblemReport(report));
    SetWebSideAddress("");
}
