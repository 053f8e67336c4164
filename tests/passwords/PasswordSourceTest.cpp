#include "passwords/PasswordSource.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordSourceTest, EachDocumentGetsItsRowOrAReason) {
    const std::string csv =
        "Note,FILE , Open_Password,permissions_password,extra\r\n"
        "by path,/b/a.pdf,open-a,perm-a,x\r\n"
        "by name,unique.pdf,open-u,perm-u,\r\n"
        "shared name,same.pdf,open-s,perm-s,\r\n"
        "empty,/b/empty.pdf,,perm-e,\r\n"
        "\"quoted, with comma\",\"/b/comma, name.pdf\",\"o,\"\"q\",\"p,1\",\r\n"
        "first,/b/twice.pdf,open-t1,perm-t1,\r\n"
        "second,twice.pdf,open-t2,perm-t2,\r\n"
        "equal,/b/equal.pdf,same-pw,same-pw,\r\n"
        "blank,/b/blank.pdf, padded,perm-b,\r\n"
        "relative,b/../c/rel.pdf,open-r,perm-r,\r\n";
    struct Case {
        std::string input;
        bool found;
        std::string open;
        std::string permissions;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {"/b/a.pdf", true, "open-a", "perm-a", ""},
        {"/elsewhere/unique.pdf", true, "open-u", "perm-u", ""},
        {"/x/same.pdf", false, "", "", "2 documents of the batch have that name"},
        {"/y/same.pdf", false, "", "", "name /y/same.pdf by its path"},
        {"/b/missing.pdf", false, "", "", "has no passwords for /b/missing.pdf"},
        {"/b/empty.pdf", false, "", "",
         "gives /b/empty.pdf an empty open password (src.csv, line 5)"},
        {"/b/comma, name.pdf", true, "o,\"q", "p,1", ""},
        {"/b/twice.pdf", false, "", "", "names /b/twice.pdf more than once (lines 7 and 8)"},
        {"/b/equal.pdf", false, "", "", "are the same, so the restrictions would not hold"},
        {"/b/blank.pdf", false, "", "", "begins or ends with a blank"},
        {"c/rel.pdf", true, "open-r", "perm-r", ""},
    };
    PasswordSource source;
    std::string error;
    ASSERT_TRUE(source.Parse(csv, "src.csv", StandardSecuritySettings{}, true, true, error))
        << error;
    std::vector<std::string> inputs;
    for (const auto& c : cases) {
        inputs.push_back(c.input);
    }
    const auto supplied = source.Match(inputs);
    ASSERT_EQ(supplied.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].input);
        EXPECT_EQ(supplied[i].found, cases[i].found) << supplied[i].error;
        EXPECT_EQ(supplied[i].openPassword, cases[i].open);
        EXPECT_EQ(supplied[i].permissionsPassword, cases[i].permissions);
        EXPECT_NE(supplied[i].error.find(cases[i].errorPart), std::string::npos)
            << supplied[i].error;
    }
}

// With a byte order mark before the header, as spreadsheets save UTF-8.
TEST(PasswordSourceTest, OnlyWantedColumnsAreNeededAndNamedColumnsWin) {
    StandardSecuritySettings security;
    security.PasswordField = "Secret";
    PasswordSource source;
    std::string error;
    ASSERT_TRUE(
        source.Parse("\xEF\xBB\xBF"
                     "file,secret,open_password\n/a.pdf,s1,not-this\n",
                     "src.csv", security, true, false, error))
        << error;
    const auto supplied = source.Match({"/a.pdf"});
    ASSERT_TRUE(supplied[0].found) << supplied[0].error;
    EXPECT_EQ(supplied[0].openPassword, "s1");
    EXPECT_EQ(supplied[0].permissionsPassword, "");
}

TEST(PasswordSourceTest, MalformedSourcesStopBeforeTheRunWithFileAndLine) {
    struct Case {
        const char* what;
        const char* csv;
        const char* errorPart;
    };
    const Case cases[] = {
        {"empty", "", "src.csv is empty; it needs a header row"},
        {"no file column", "path,open_password,permissions_password\n/a.pdf,o,p\n",
         "no column \"file\""},
        {"column twice", "file,open_password,File\n/a.pdf,o,/b.pdf\n",
         "has the column \"file\" more than once"},
        {"no wanted column", "file,open_password\n/a.pdf,o\n",
         "no column \"permissions_password\""},
        {"short row", "file,open_password,permissions_password\n/a.pdf,o\n",
         "line 2: 2 fields where the header has 3"},
        {"no file named", "file,open_password,permissions_password\n ,o,p\n",
         "line 2: the file column is empty"},
        {"unclosed quote", "file,open_password,permissions_password\n/a.pdf,\"o,p\n",
         "line 2: a quoted field never ends"},
        {"text after quote", "file,open_password,permissions_password\n/a.pdf,\"o\"x,p\n",
         "line 2: text after a closing quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordSource source;
        std::string error;
        EXPECT_FALSE(source.Parse(c.csv, "src.csv", StandardSecuritySettings{}, true, true, error));
        EXPECT_NE(error.find("src.csv"), std::string::npos) << error;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    PasswordSource source;
    std::string error;
    EXPECT_FALSE(
        source.Load("/nonexistent/src.csv", StandardSecuritySettings{}, true, false, error));
    EXPECT_NE(error.find("/nonexistent/src.csv"), std::string::npos) << error;
}

TEST(PasswordSourceTest, SharedPasswordsAndStrayRowsAreNotedOnce) {
    PasswordSource source;
    std::string error;
    ASSERT_TRUE(
        source.Parse("file,open_password,permissions_password\n"
                     "/a.pdf,shared,p1\n/b.pdf,shared,p2\n/c.pdf,p1,p3\n/gone.pdf,x,y\n",
                     "src.csv", StandardSecuritySettings{}, true, true, error))
        << error;
    const std::vector<std::string> inputs = {"/a.pdf", "/b.pdf", "/c.pdf"};
    EXPECT_EQ(source.Notes(inputs),
              (std::vector<std::string>{
                  "The password data source src.csv gives the same password on lines 2 and 4.",
                  "The password data source src.csv gives the same password on lines 2 and 3.",
                  "The password data source src.csv, line 5: /gone.pdf is not a document of this "
                  "batch."}));
}

}  // namespace
