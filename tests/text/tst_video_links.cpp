/*
 * Checks how video addresses are recognised: which ones yield an id, which thumbnail address
 * follows from an id, and which link in a piece of text gets a preview. Qt Test runs each function
 * whose name ends in _data first, then calls its partner once per row, and QFETCH picks up the
 * columns by name and type. An empty expected value in a row means that nothing must be found.
 */
#include "core/text/YouTubeVideo.h"

#include <QtTest/QTest>

class TestVideoLinks : public QObject {
    Q_OBJECT
private slots:
    void fromUrl_data();
    void fromUrl();
    void thumbnail();
    void previewIn_data();
    void previewIn();
};

void TestVideoLinks::fromUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("id");
    QTest::newRow("watch") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    QTest::newRow("watch with more query") << "https://youtube.com/watch?feature=x&v=a_b-c_d-e_f&t=3" << "a_b-c_d-e_f";
    // An id has exactly 11 characters, so one fewer here and one more in the next row are both
    // refused.
    QTest::newRow("watch 10 characters") << "https://youtube.com/watch?v=dQw4w9WgXc" << "";
    QTest::newRow("watch 12 characters") << "https://youtube.com/watch?v=dQw4w9WgXcQQ" << "";
    // Decoded, %3D is "=", which makes 11 characters: the length fits, so the character itself has
    // to be what rejects the id.
    QTest::newRow("watch with =") << "https://youtube.com/watch?v=dQw4w9WgXc%3D" << "";
    QTest::newRow("watch without v") << "https://youtube.com/watch" << "";
    QTest::newRow("watch with trailing slash") << "https://youtube.com/watch/?v=dQw4w9WgXcQ" << "";
    QTest::newRow("short link with start time") << "https://youtu.be/dQw4w9WgXcQ?t=42" << "dQw4w9WgXcQ";
    QTest::newRow("short link without path") << "https://youtu.be/" << "";
    QTest::newRow("shorts") << "https://youtube.com/shorts/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    QTest::newRow("embed") << "https://www.youtube.com/embed/dQw4w9WgXcQ?start=1" << "dQw4w9WgXcQ";
    QTest::newRow("privacy embed") << "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    QTest::newRow("live") << "https://youtube.com/live/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    QTest::newRow("v") << "http://youtube.com/v/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    // Eleven fitting characters in the path are not enough; the segment before them must be a
    // known kind such as shorts, embed, live or v.
    QTest::newRow("channel") << "https://youtube.com/channel/dQw4w9WgXcQ" << "";
    QTest::newRow("mobile upper-case host") << "https://M.YOUTUBE.COM/watch?v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    QTest::newRow("music host") << "https://music.youtube.com/watch?v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
    // One label before the domain (www, m, music) is accepted in the rows above, but two are not.
    QTest::newRow("two leading labels") << "https://www.m.youtube.com/watch?v=dQw4w9WgXcQ" << "";
    QTest::newRow("ftp") << "ftp://youtube.com/watch?v=dQw4w9WgXcQ" << "";
    QTest::newRow("other host") << "https://example.org/watch?v=dQw4w9WgXcQ" << "";
    // The host only begins with youtube.com; its domain is example.org.
    QTest::newRow("lookalike host") << "https://youtube.com.example.org/watch?v=dQw4w9WgXcQ" << "";
    QTest::newRow("not an address") << "not a link" << "";
    QTest::newRow("empty") << "" << "";
}

void TestVideoLinks::fromUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, id);
    const std::optional<YouTubeVideo> video = YouTubeVideo::fromUrl(address);
    // No video becomes a null QString, which compares equal to the empty id in the refusing rows.
    QCOMPARE(video ? video->id() : QString(), id);
}

void TestVideoLinks::thumbnail()
{
    const std::optional<YouTubeVideo> video = YouTubeVideo::fromUrl(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    QVERIFY(video);
    QCOMPARE(video->thumbnailUrl(), QStringLiteral("https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg"));
}

void TestVideoLinks::previewIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    // The first link is no video, so the search has to go on past it.
    QTest::newRow("second link is the video")
        << "see https://example.org/a and https://youtu.be/dQw4w9WgXcQ" << "https://youtu.be/dQw4w9WgXcQ";
    QTest::newRow("trailing punctuation")
        << "(watch https://youtu.be/dQw4w9WgXcQ!)" << "https://youtu.be/dQw4w9WgXcQ";
    // The final full stop is dropped, but the scheme keeps its capitals: the address comes back as
    // it was typed.
    QTest::newRow("upper-case scheme") << "HTTPS://youtu.be/dQw4w9WgXcQ." << "HTTPS://youtu.be/dQw4w9WgXcQ";
    QTest::newRow("ends at a quote") << "<a href=\"https://youtu.be/dQw4w9WgXcQ\">" << "https://youtu.be/dQw4w9WgXcQ";
    QTest::newRow("no video") << "https://example.org/watch?v=dQw4w9WgXcQ" << "";
    QTest::newRow("no link") << "just words" << "";
}

void TestVideoLinks::previewIn()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    const std::optional<VideoLinkPreview> preview = YouTubeVideo::previewIn(text);
    // Rows without a url end here, because the checks below dereference the preview.
    if (url.isEmpty()) {
        QVERIFY(!preview);
        return;
    }
    QVERIFY(preview);
    QCOMPARE(preview->url, url);
    QCOMPARE(preview->siteName, QStringLiteral("YouTube"));
    QVERIFY(!YouTubeVideo::previewIn(std::nullopt));
}

QTEST_GUILESS_MAIN(TestVideoLinks)
#include "tst_video_links.moc"
