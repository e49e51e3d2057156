/*
 * Tests the share moment's texts, file name, token figure and link, the share card's tiles and
 * rendered image, and how ShareView and ShareWindow export and share that card. momentOf fixes
 * every moment at the same evening time, so texts and file names are stable unless a test changes
 * the date or the time zone. ShareViewTest installs a memory pasteboard, a recording workspace and
 * a scratch Pictures folder for each test. Export writes into a tmp folder that each test must
 * create itself; when it is missing, export fails and every share row stays disabled.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "account/BuildSettings.h"
#include "async/ManualExecutor.h"
#include "invites/ShareCard.h"
#include "invites/ShareExport.h"
#include "invites/ShareView.h"
#include "invites/ShareWindow.h"
#include "invites/Zbar.h"
#include "platform/Pasteboard.h"
#include "support/FakeDesktop.h"
#include "support/ScratchFolder.h"
#include "support/TimeZoneScope.h"
#include "ui/Format.h"
#include "ui/Inspection.h"
#include "ui/Palette.h"
#include "ui/QRCode.h"
#include "ui/Stage.h"
#include "ui/qt/HostingView.h"
#include "ui/qt/Offscreen.h"

namespace nocturo {
namespace {

namespace fs = std::filesystem;

// 2026-12-15 18:42 in the tests' zone (America/Sao_Paulo, UTC-3).
const base::WallTime evening = std::chrono::sys_days(std::chrono::year(2026) / 12 / 15)
    + std::chrono::hours(21) + std::chrono::minutes(42);

// The base of the links the moment accepts, and the url that X falls back to.
std::string web()
{
    return BuildSettings::current().webEndpoint;
}

// With tokens, the summary is enabled and holds one source reporting "ok", the only shape the
// moment keeps; without tokens, the day carries no summary at all.
Activity day(double minutes, std::optional<double> tokens = std::nullopt)
{
    Activity a;
    a.minutes = minutes;
    if (tokens) {
        TokenSummary summary;
        summary.enabled = true;
        summary.total = *tokens;
        summary.sources.push_back({ true, 1.0, "ok", 0 });
        a.tokens = summary;
    }
    return a;
}

// Parses the stage name, parses the link only when one is given, and stamps the moment at the
// fixed evening time.
ShareMoment momentOf(std::string stage, std::optional<std::string> link = std::nullopt, Activity a = day(90))
{
    return ShareWindow::moment(a, parseStage(stage), link ? base::Url::parse(*link) : std::nullopt, evening);
}

TEST(ShareMoment, Texts)
{
    struct Row {
        const char* stage;
        const char* ending;
    };
    // An empty or unrecognised stage name ends the same way as "pet"; only sleepy and vampire
    // change the ending.
    for (const Row& row : { Row { "pet", " with Nocturo still smiling." },
             Row { "", " with Nocturo still smiling." }, Row { "party", " with Nocturo still smiling." },
             Row { "sleepy", ", right before Nocturo's bedtime." },
             Row { "vampire", ". Fangs out, but I'm out too." } }) {
        EXPECT_EQ(momentOf(row.stage).subline(),
            std::string("Closing the laptop at 6:42\xE2\x80\xAFPM") + row.ending)
            << row.stage;
    }
    ShareMoment m = momentOf("pet");
    // Local time 18:42 becomes "1842" in the file name.
    EXPECT_EQ(m.fileName(), "Nocturo-2026-12-15-1842.png");
    // 12:05 UTC is 09:05 in the tests' UTC-3 zone, hence "0905".
    m.date = std::chrono::sys_days(std::chrono::year(2027) / 3 / 1) + std::chrono::hours(12)
        + std::chrono::minutes(5);
    EXPECT_EQ(m.fileName(), "Nocturo-2027-03-01-0905.png");
    // The name is the local date and 24-hour time, west and east of UTC; late December keeps its year.
    for (const test::ZonedDay& row : {
             // Each zone is checked one minute either side of local midnight. The last Berlin row
             // falls after the switch to summer time, so 12:05 UTC becomes 14:05.
             test::ZonedDay {
                 "America/Sao_Paulo", test::utcTime(2026, 12, 16, 2, 59), "Nocturo-2026-12-15-2359.png" },
             test::ZonedDay {
                 "America/Sao_Paulo", test::utcTime(2026, 12, 16, 3), "Nocturo-2026-12-16-0000.png" },
             test::ZonedDay {
                 "Europe/Berlin", test::utcTime(2026, 12, 15, 22, 59), "Nocturo-2026-12-15-2359.png" },
             test::ZonedDay {
                 "Europe/Berlin", test::utcTime(2026, 12, 15, 23), "Nocturo-2026-12-16-0000.png" },
             test::ZonedDay {
                 "Europe/Berlin", test::utcTime(2026, 12, 29, 12, 5), "Nocturo-2026-12-29-1305.png" },
             test::ZonedDay {
                 "Europe/Berlin", test::utcTime(2026, 3, 29, 12, 5), "Nocturo-2026-03-29-1405.png" },
         }) {
        // The zone applies only inside this scope, so later checks run in the tests' own zone
        // again.
        const test::TimeZoneScope zone(row.zone);
        m.date = row.time;
        EXPECT_EQ(m.fileName(), row.day) << row.zone;
    }
    EXPECT_EQ(momentOf("pet").dateLine(), "Tue, Dec 15");

    const std::string host = BuildSettings::current().webHost();
    // With no link, the footer is just the web host.
    EXPECT_EQ(momentOf("pet").footer(), host);
    const std::string sibling = "https://www." + BuildSettings::current().siblingWebHost + "/r/abcd2345";
    // The footer names the link through webHost() rather than through the sibling host it was
    // given on.
    EXPECT_EQ(momentOf("pet", sibling).footer(), host + "/r/abcd2345");
}

TEST(ShareMoment, KeepsOnlyMeasuredTokensAndAcceptedLinks)
{
    Activity measured = day(90, 12345.9);
    EXPECT_EQ(momentOf("pet", std::nullopt, measured).tokens, 12345.9);
    Activity paused = measured;
    // A disabled summary drops the token figure, and so does a source that reports anything other
    // than "ok".
    paused.tokens->enabled = false;
    EXPECT_FALSE(momentOf("pet", std::nullopt, paused).tokens);
    Activity unmeasured = measured;
    unmeasured.tokens->sources[0].status = "unavailable";
    EXPECT_FALSE(momentOf("pet", std::nullopt, unmeasured).tokens);

    // A link on another host is refused, so the moment has neither a link nor a QR code.
    const ShareMoment refused = momentOf("pet", "https://elsewhere.example/r/abcd2345");
    EXPECT_FALSE(refused.link);
    EXPECT_FALSE(refused.qr);
    const ShareMoment linked = momentOf("pet", web() + "/r/abcd2345");
    ASSERT_TRUE(linked.qr);
    // The moment's QR code is drawn for a 120-pixel request.
    EXPECT_EQ(linked.qr->width, QRCode::image(web() + "/r/abcd2345", 120)->width);
}

TEST(ShareCard, TilesFollowTheDay)
{
    struct Row {
        const char* stage;
        std::optional<double> tokens;
        std::vector<std::string> values; // tile values, left to right
        const char* fangsLabel;
    };
    // 59.5 minutes is shown as "1h" and 12345.9 tokens as "12K". The token tile appears only when
    // a figure is given, and vampire switches the fangs tile and its label.
    for (const Row& row : { Row { "pet", std::nullopt, { "1h", "No fangs" }, "stayed human" },
             Row { "sleepy", 12345.9, { "1h", "12K", "No fangs" }, "stayed human" },
             Row { "vampire", std::nullopt, { "1h", "Fangs out" }, "past my limit" } }) {
        SCOPED_TRACE(row.stage);
        const ui::Inspection card(
            ShareCard { momentOf(row.stage, std::nullopt, day(59.5, row.tokens)) }.body());
        for (const std::string& value : row.values) {
            EXPECT_TRUE(card.contains(value)) << value;
        }
        EXPECT_EQ(card.contains("tokens"), row.tokens.has_value());
        EXPECT_TRUE(card.contains(row.fangsLabel));
        EXPECT_TRUE(card.contains("with AI today"));
    }
    // headline accepts a parsed stage name as well as a Stage value.
    EXPECT_EQ(ShareCard::headline(parseStage("party")), "Shipped.\nLogging off.");
    EXPECT_EQ(ShareCard::headline(Stage::vampire), "The vampire\nalmost got me.");
}

// The pictures are the product: exact size, the stage's background, and a QR code a phone can read.
TEST(ShareCard, RendersAt1080By1350WithAReadableCode)
{
    test::ScratchFolder folder("card");
    for (const char* stage : { "pet", "sleepy", "vampire" }) {
        SCOPED_TRACE(stage);
        const ShareMoment moment = momentOf(stage, web() + "/r/abcd2345", day(95, 1234567));
        // Renders the card offscreen at scale 2 and checks the PNG's pixel size.
        const auto png = ui::renderPng(ShareCard { moment }, ShareCard::width, ShareCard::height, 2);
        ASSERT_TRUE(png);
        QImage image;
        ASSERT_TRUE(image.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
        EXPECT_EQ(image.width(), 1080);
        EXPECT_EQ(image.height(), 1350);
        const ui::Color bg = ShareCard::background(parseStage(stage));
        // A pixel just inside the corner must match the stage's background to within 0.01 per
        // channel.
        const QColor corner = image.pixelColor(4, 4);
        EXPECT_NEAR(corner.redF(), bg.red, 0.01);
        EXPECT_NEAR(corner.greenF(), bg.green, 0.01);
        EXPECT_NEAR(corner.blueF(), bg.blue, 0.01);

        const std::string file = folder.path() + "/" + std::string(stage) + ".png";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
        // The QR code must decode from the full card image, not only from the bare symbol.
        EXPECT_EQ(test::zbarRead(file), web() + "/r/abcd2345");
        // Setting this variable copies each card into that folder so a person can look at it.
        if (const char* keep = std::getenv("NOCTURO_KEEP_CARDS")) {
            fs::copy_file(
                file, std::string(keep) + "/" + stage + ".png", fs::copy_options::overwrite_existing);
        }
    }
}

// Every text of the card is drawn whole: no line shortened to an ellipsis, none cut by the card's edge.
TEST(ShareCard, DrawsEveryTextWhole)
{
    for (const char* stage : { "pet", "sleepy", "vampire" }) {
        SCOPED_TRACE(stage);
        const ShareMoment moment = momentOf(stage, web() + "/r/abcd2345", day(95, 1234567));
        // Builds real Qt widgets so each QLabel's laid-out size can be measured.
        ui::HostingView card([&] { return ShareCard { moment }.body(); });
        // Lets show() run layout without putting a window on screen.
        card.setAttribute(Qt::WA_DontShowOnScreen);
        card.renderNow();
        card.show();
        card.resize(ShareCard::width, ShareCard::height);
        // Gives the resize and layout a chance to finish before labels are measured.
        QApplication::processEvents();
        const QRect edge(0, 0, ShareCard::width, ShareCard::height);
        std::vector<std::string> drawn;
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&card)) {
                continue;
            }
            const std::string text = label->text().toStdString();
            drawn.push_back(text);
            // A wrapping label needs its height at its current width, and any other label needs
            // its size hint. A label smaller than that would be elided or clipped.
            const QSize whole = label->wordWrap()
                ? QSize(label->width(), label->heightForWidth(label->width()))
                : label->sizeHint();
            EXPECT_GE(label->width(), whole.width()) << text;
            EXPECT_GE(label->height(), whole.height()) << text;
            const QRect at(label->mapTo(&card, QPoint(0, 0)), label->size());
            EXPECT_TRUE(edge.contains(at)) << text;
        }
        // These texts must be among the visible labels: the moment's own texts, 95 minutes as "1h
        // 35m", and the token tile's word.
        for (const std::string& text : { moment.footer(), std::string("Ship good things. Then log off."),
                 moment.subline(), moment.dateLine(), std::string("1h 35m"), std::string("tokens") }) {
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end()) << text;
        }
    }
}

class ShareViewTest : public ::testing::Test {
protected:
    ShareViewTest()
    {
        fs::create_directories(pictures);
        // Makes the memory pasteboard the general pasteboard; the destructor removes it so nothing
        // points at this member after the test ends.
        platform::Pasteboard::setGeneral(&pasteboard);
    }
    ~ShareViewTest() override { platform::Pasteboard::setGeneral(nullptr); }

    ShareView::Services services()
    {
        // Export renders with ui::renderPng into scratch/tmp and saves copies under pictures.
        // Opened pages go to the recording workspace, and revealed files are appended to revealed.
        return { ShareExport { ui::renderPng, scratch.path() + "/tmp", pictures }, &workspace,
            [this](const std::string& file) { revealed.push_back(file); } };
    }

    async::ManualExecutor executor;
    // Puts async work on the manual executor, so it runs only when a test advances or drains it.
    async::ExecutorScope scope { executor };
    test::ScratchFolder scratch { "share" };
    std::string pictures = scratch.path() + "/Pictures";
    platform::MemoryPasteboard pasteboard;
    test::RecordingWorkspace workspace;
    std::vector<std::string> revealed;
};

TEST_F(ShareViewTest, ExportsOnceOnScreenAndEnablesEveryRow)
{
    fs::create_directories(scratch.path() + "/tmp");
    ShareView view(momentOf("sleepy"), services());
    ui::Inspection inspection([&view] { return view.body(); });
    for (const char* row : { "Instagram", "LinkedIn", "Facebook", "X", "Save to Pictures" }) {
        EXPECT_FALSE(inspection.get(row).enabled) << row;
    }
    EXPECT_FALSE(inspection.contains("More…"));
    EXPECT_FALSE(inspection.contains("AirDrop to iPhone"));

    // Appearing exports at once: the result is checked without draining the executor.
    inspection.appear();
    ASSERT_TRUE(view.exported.get());
    const std::string file = scratch.path() + "/tmp/Nocturo-2026-12-15-1842.png";
    EXPECT_EQ(view.exported.get()->file, file);
    // The written file is exactly the PNG bytes the view holds.
    EXPECT_EQ(fs::file_size(file), view.exported.get()->png.size());
    for (const char* row : { "Instagram", "LinkedIn", "Facebook", "X", "Save to Pictures" }) {
        EXPECT_TRUE(inspection.get(row).enabled) << row;
    }
    EXPECT_TRUE(inspection.contains("More…"));
    // The preview is found by its accessibility label and is the card's own stacked view, not a
    // picture of it.
    EXPECT_EQ(
        inspection.getLabel("Share card preview: Landed it. Logging off.").node().kind, ui::Kind::zstack)
        << "the card itself";
}

TEST_F(ShareViewTest, AFailedExportLeavesEveryRowDisabled)
{
    ShareView view(momentOf("pet"), services()); // the temporary folder does not exist
    ui::Inspection inspection([&view] { return view.body(); });
    inspection.appear();
    EXPECT_FALSE(view.exported.get());
    EXPECT_FALSE(inspection.get("LinkedIn").enabled);
    // With no export, sharing opens no page and sets no hint.
    view.share(ShareView::Network::linkedin);
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_FALSE(view.hint.get());

    // The preview is drawn from the card itself: its background fills the preview's frame.
    const QImage shown = ui::HostingView::snapshot(view.body(), QSize(820, 620), 1);
    if (const char* keep = std::getenv("NOCTURO_KEEP_CARDS")) {
        shown.save(QString::fromStdString(std::string(keep) + "/window.png"));
    }
    const ui::Color card = ShareCard::background(Stage::pet);
    // At this snapshot size, a point 200 across inside the preview shows the pet background, while
    // a point 440 across falls past the 432-point preview and does not.
    EXPECT_EQ(
        shown.pixelColor(32 + 200, 44 + 300).rgb(), QColor::fromRgbF(card.red, card.green, card.blue).rgb());
    EXPECT_NE(
        shown.pixelColor(32 + 440, 44 + 300).rgb(), QColor::fromRgbF(card.red, card.green, card.blue).rgb())
        << "scaled to 432 points wide";
}

TEST_F(ShareViewTest, NetworksCopyOrSaveTheCardAndOpenTheirPage)
{
    fs::create_directories(scratch.path() + "/tmp");
    ShareView view(momentOf("pet"), services());
    view.exportCard();
    ASSERT_TRUE(view.exported.get());

    // LinkedIn puts the PNG on the pasteboard as image/png, opens its feed, and tells the user how
    // to paste.
    view.share(ShareView::Network::linkedin);
    EXPECT_EQ(pasteboard.contents.at("image/png"), view.exported.get()->png);
    EXPECT_EQ(workspace.opened.back(), "https://www.linkedin.com/feed/");
    EXPECT_EQ(view.hint.get(), "Card copied. Click Start a post on LinkedIn and paste with Ctrl+V.");

    // The desktop keeps its clipboard: no claim of a copy, and no page to paste into.
    pasteboard.refusing = true;
    const std::size_t pages = workspace.opened.size();
    view.share(ShareView::Network::facebook);
    EXPECT_EQ(view.hint.get(), ShareView::notCopied);
    EXPECT_EQ(workspace.opened.size(), pages);
    pasteboard.refusing = false;

    // Instagram saves a copy under Pictures/Nocturo, reveals it, and then opens its page.
    view.share(ShareView::Network::instagram);
    const std::string copy = pictures + "/Nocturo/Nocturo-2026-12-15-1842.png";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(revealed.back(), copy);
    EXPECT_EQ(workspace.opened.back(), "https://www.instagram.com/");

    // Saving again in the same minute replaces the copy.
    view.saveOnly();
    EXPECT_EQ(view.hint.get(), ShareView::saved);
    // The same moment gives the same file name, so saving again overwrites the copy and still
    // leaves one file.
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures + "/Nocturo"), fs::directory_iterator()), 1);

    // Pictures cannot be written: no page opens.
    fs::remove_all(pictures + "/Nocturo");
    // A plain file at the folder's path stops the save, so the view says notSaved and opens no
    // page.
    std::ofstream(pictures + "/Nocturo") << "a file in the way";
    const std::size_t opened = workspace.opened.size();
    view.share(ShareView::Network::instagram);
    EXPECT_EQ(view.hint.get(), ShareView::notSaved);
    EXPECT_EQ(workspace.opened.size(), opened);
}

TEST_F(ShareViewTest, XGetsTheLinkOrTheServicesRoot)
{
    const std::string text = "text=Shipped%20good%20things.%20Then%20logged%20off.";
    // X gets a fixed, URL-encoded text, and the url parameter is the link when given or the web
    // root otherwise.
    EXPECT_EQ(ShareView::page(ShareView::Network::x, std::nullopt),
        "https://x.com/intent/tweet?" + text + "&url=" + web());
    const auto link = base::Url::parse(web() + "/r/abcd2345");
    EXPECT_EQ(ShareView::page(ShareView::Network::x, link),
        "https://x.com/intent/tweet?" + text + "&url=" + web() + "/r/abcd2345");
}

TEST_F(ShareViewTest, EveryShowStartsAfresh)
{
    fs::create_directories(scratch.path() + "/tmp");
    int presented = 0;
    ShareWindow window;
    window.configure(services(), [&](std::shared_ptr<ShareView>) { ++presented; });
    window.show(day(30), Stage::pet, std::nullopt);
    auto first = window.content();
    first->exportCard();
    first->say("Card copied.");
    // Advances the executor's clock, so the second show's moment gets a later date than the first.
    executor.advance(120);
    window.show(day(30), Stage::pet, std::nullopt);
    EXPECT_EQ(presented, 2);
    EXPECT_NE(window.content(), first);
    // The new view starts with no hint and no export, even though the first view had both.
    EXPECT_FALSE(window.content()->hint.get());
    EXPECT_FALSE(window.content()->exported.get());
    EXPECT_GT(window.content()->moment.date, first->moment.date);
}

} // namespace
} // namespace nocturo
