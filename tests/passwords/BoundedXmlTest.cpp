// Measuring how deep TinyXML would nest a text before it parses it, and loading user XML files
// within bounds.
#include "TestSupport.h"
#include "passwords/BoundedXml.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace {

// How deep TinyXML nested the elements it parsed, errors or not.
int BuiltDepth(const TiXmlNode& node) {
    // Counts element levels in the tree TinyXML built by adding one for each child that is an
    // element, so comments, text and declarations add nothing of their own. For "<a><b/></a>" the
    // document's child a gives 1, and its child b gives 1 more, for 2.
    int deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        deepest = std::max(deepest, BuiltDepth(*child) + (child->ToElement() != nullptr ? 1 : 0));
    }
    return deepest;
}

// Parses the text the way the loader is expected to and returns the depth of whatever tree TinyXML
// built, even when the parse ends in an error.
int DepthTinyXmlBuilds(const std::string& text) {
    std::string padded = text;
    // c_str() ends the text at its first NUL anyway; the four extra NULs mean that any lookahead a
    // few bytes past the end still meets a terminator.
    padded.append(4, '\0');
    // Whitespace condensing is global TinyXML state. It is switched off only for this parse, as
    // for a loader that keeps texts as stored, and is put back afterwards so that other tests see
    // it unchanged.
    const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    TiXmlBase::SetCondenseWhiteSpace(condensed);
    return BuiltDepth(document);
}

// Cases compare only the start of a problem, so the limit named after this prefix does not matter
// to them.
constexpr const char* kTooDeep = "it nests elements deeper than";

// Each case gives the allowed depth and checks the measure against both the expected message and
// what TinyXML really builds.
TEST(XmlStructureProblemTest, CountsNestingTheWayTinyXmlParsesIt) {
    struct Case {
        const char* name;
        std::string text;
        int deepest;
        const char* problem;  // the start of the expected problem; "" for none
    };
    // A password file nests records, record and time, which is 3 levels: it passes with 3 allowed
    // and fails with 2. The encoding cases allow 9, so only the byte order mark or bad UTF-8 can
    // refuse them.
    const Case cases[] = {
        {"a password file", "<records><record><time>t</time></record></records>", 3, ""},
        {"one level more than allowed", "<records><record><time>t</time></record></records>", 2,
         kTooDeep},
        {"an empty element is a level", "<a><b><c/></b></a>", 2, kTooDeep},
        {"siblings do not add up", "<a><b/><b></b><b>x</b></a>", 2, ""},
        {"an end tag in an attribute value ends nothing", "<a x=\"</a>\"><a><a></a></a></a>", 2,
         kTooDeep},
        {"markup in a comment is no element", "<a><!-- <b><c><d> --></a>", 1, ""},
        {"a comment opened by <!--> runs to the next -->", "<!--><a><a><a>-->", 1, ""},
        {"markup in CDATA is no element", "<a><![CDATA[<b><c>]]></a>", 1, ""},
        {"a hexadecimal reference runs to the next ';' and hides an end tag",
         "<b><a>&#x</a>x1;<a>&#x</a>x1;<a/></a></a></b>", 3, kTooDeep},
        {"a decimal reference hides an end tag too", "<b><a>&#</a>#1;<a>&#</a>#1;<a/></a></a></b>",
         3, kTooDeep},
        {"a reference in an attribute value hides its quote",
         "<b x='&#'#1;'><a></a><a><a></a></a></b>", 2, kTooDeep},
        {"a mark after '<' is skipped in UTF-8 text",
         "\xEF\xBB\xBF<a><\xEF\xBB\xBF"
         "b></b></a>",
         9, "it has a byte order mark inside its markup"},
        {"a mark inside a text is text", "\xEF\xBB\xBF<a>\xEF\xBB\xBF/x.pdf</a>", 1, ""},
        {"a lead byte without its continuation bytes", "<a>\xE0<b></b></a>", 9,
         "it is not valid UTF-8"},
        {"UTF-8 text", "<a>\xC3\xA9\xE2\x82\xAC</a>", 1, ""},
        {"64 levels", Repeated("<a>", 64) + Repeated("</a>", 64), kDeepestXmlNesting, ""},
        {"65 levels", Repeated("<a>", 65) + Repeated("</a>", 65), kDeepestXmlNesting, kTooDeep},
        {"100,000 levels", Repeated("<a>", 100000), kDeepestXmlNesting, kTooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = XmlStructureProblem(c.text, c.deepest);
        // rfind(prefix, 0) returns 0 only when the problem starts with the prefix. An empty prefix
        // matches every string, which is why the next line also checks that the two agree on
        // emptiness.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
        if (problem.empty()) {
            // Whenever the measure accepts a text, TinyXML must build no deeper than the limit, so
            // the measure never undercounts.
            EXPECT_LE(DepthTinyXmlBuilds(c.text), c.deepest);
        }
    }
}

// Texts pieced together at random from markup that TinyXML treats in special ways: whatever
// TinyXML builds from one, the measure must not find it shallower.
TEST(XmlStructureProblemTest, NeverFindsATextShallowerThanTinyXmlBuildsIt) {
    // Fragments that open or close elements, or that TinyXML reads specially (comments, CDATA,
    // declarations, character references, quotes, byte order marks), so that random joins hit
    // those paths.
    const std::string pieces[] = {"<a>",
                                  "</a>",
                                  "<b>",
                                  "</b>",
                                  "<a/>",
                                  "<a x='1'>",
                                  "<a x=\"</a>\">",
                                  "<!--",
                                  "-->",
                                  "<!x",
                                  "<![CDATA[",
                                  "]]>",
                                  ">",
                                  "<?xml",
                                  "?>",
                                  "&#x",
                                  "&#",
                                  "x1;",
                                  "1;",
                                  "#",
                                  ";",
                                  " ",
                                  "\n",
                                  "'",
                                  "\"",
                                  "=",
                                  "/",
                                  "<",
                                  "text",
                                  "&amp;",
                                  "<a ",
                                  "< a>",
                                  "<_:a>",
                                  "</_:a>",
                                  "\xC3\xA9",
                                  "\xEF\xBB\xBF",
                                  "encoding='x'"};
    // A fixed seed builds the same 20000 texts on every run, so any failure can be reproduced from
    // the text printed with it.
    std::mt19937 random(20261213);
    int measured = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each text has 1 to 40 pieces, and none is longer than 12 characters.
        for (std::size_t count = 1 + random() % 40; count > 0; --count) {
            text += pieces[random() % std::size(pieces)];
        }
        const int built = DepthTinyXmlBuilds(text);
        // A text of at most 480 characters cannot nest 1000 levels, so with that limit only a
        // non-depth problem, such as its encoding, can refuse it.
        if (built == 0 || !XmlStructureProblem(text, 1000).empty()) {
            continue;  // nothing nested, or refused for its encoding
        }
        ++measured;
        // With a limit one below what TinyXML built, the measure must refuse. For example, if
        // built is 3 and the limit is 2, the result must not be empty.
        EXPECT_NE(XmlStructureProblem(text, built - 1), "") << text;
    }
    // This guards against the property holding only because nearly every text was skipped.
    EXPECT_GT(measured, 2000);  // most texts nest something TinyXML accepts
}

// Each case must fail, leave a reason starting with the expected text, and leave the document
// without a root element.
TEST(LoadXmlFileTest, RefusesWhatItMustNotParseWithThePathsReason) {
    TempDir dir;
    const std::string fifo = dir / "fifo.xml";
    // Opening a FIFO for reading waits for a writer, so this case is expected to be turned away by
    // its file type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir / "zero.xml";
    // The link leads to an endless character device; it is expected to be refused as not a regular
    // file, so the type of the link's target is what counts.
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    const std::string large = dir.WriteFile("large.xml", "<records>");
    // Truncating past the end makes the file one byte larger than the limit without writing its
    // contents; the reason names that limit as 512 MiB.
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(kLargestBatchFile + 1)), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.MakeFolder("folder.xml"), "it is a folder"},
        {fifo, "it is not a regular file"},
        {link, "it is not a regular file"},
        {large, "it is larger than 512 MiB"},
        {dir.WriteFile("deep.xml", Repeated("<a>", 100000)), "it nests elements deeper than 64"},
        {dir.WriteFile("broken.xml", "<records><record></records>"), "Error reading end tag"},
        {dir / "missing.xml", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TiXmlDocument document;
        std::string reason;
        EXPECT_FALSE(LoadXmlFile(c.path, document, reason));
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(document.RootElement(), nullptr);
    }
}

// CR LF line ends in the stored file must reach the element text as LF, with the spaces around the
// text kept.
TEST(LoadXmlFileTest, KeepsTextsAsStoredWithLineEndsMadeLf) {
    TempDir dir;
    const std::string path =
        dir.WriteFile("p.xml",
                      "<?xml version=\"1.0\" ?>\r\n<records>\r\n<record><time> a\r\nb "
                      "</time></record>\r\n</records>\r\n");
    TiXmlDocument document;
    std::string reason;
    ASSERT_TRUE(LoadXmlFile(path, document, reason)) << reason;
    const TiXmlElement* time =
        document.RootElement()->FirstChildElement("record")->FirstChildElement("time");
    ASSERT_NE(time, nullptr);
    // Neither the leading nor the trailing space is trimmed, and the CR before the line feed is
    // gone.
    EXPECT_STREQ(time->GetText(), " a\nb ");
}

}  // namespace
