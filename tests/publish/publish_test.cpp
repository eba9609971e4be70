// Publishing without a broker: the address on the command line, the settings a setup file carries,
// what a reading becomes on the broker, and the outbox on disk over restarts, torn files and its
// bound.
#include "publish/messages.h"
#include "publish/outbox.h"
#include "publish/publishsettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace diagnostika::publish {
namespace {

TEST(PublishSettings, AddressesGiveTheirPartsAndFaultyOnesAreRefusedWithAReason)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
        const char* user;
        const char* station;
        const char* errorPart;
    };
    const Case cases[] = {
        {"mqtt://broker.lan/lis3", true, "broker.lan", 1883, false, "", "lis3", ""},
        {"mqtts://jan@broker.lan/lis3", true, "broker.lan", 8883, true, "jan", "lis3", ""},
        {"mqtt://jan@10.0.0.5:1999/hala-2", true, "10.0.0.5", 1999, false, "jan", "hala-2", ""},
        {"MQTTS://b:8884/s", true, "b", 8884, true, "", "s", ""},
        {"mqtt://jan:tajne@broker/s", false, "", 0, false, "", "", "password-file"},
        {"http://broker/s", false, "", 0, false, "", "", "mqtt://"},
        {"mqtt://broker", false, "", 0, false, "", "", "names no station"},
        {"mqtt://broker/a/b", false, "", 0, false, "", "", "names no station"},
        {"mqtt://broker/a+b", false, "", 0, false, "", "", "names no station"},
        {"mqtt:///s", false, "", 0, false, "", "", "mqtt://"},
    };
    for (const Case& c : cases) {
        QString error;
        const auto s = PublishSettings::fromUrl(QString::fromLatin1(c.url), &error);
        ASSERT_EQ(s.has_value(), c.ok) << c.url << " " << error.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
            continue;
        }
        EXPECT_EQ(s->host, QLatin1String(c.host)) << c.url;
        EXPECT_EQ(s->port, c.port) << c.url;
        EXPECT_EQ(s->tls, c.tls) << c.url;
        EXPECT_EQ(s->user, QLatin1String(c.user)) << c.url;
        EXPECT_EQ(s->station, QLatin1String(c.station)) << c.url;
    }
}

TEST(PublishSettings, ASetupCarriesEverythingButThePasswordAndRefusesWrongTypes)
{
    PublishSettings s;
    s.host = QStringLiteral("broker");
    s.port = 8883;
    s.tls = true;
    s.caFile = QStringLiteral("/etc/ca.crt");
    s.user = QStringLiteral("jan");
    s.passwordFile = QStringLiteral("/home/jan/.heslo");
    s.station = QStringLiteral("lis3");
    s.influx = true;
    s.outboxLimitBytes = 5'000'000;
    const QJsonObject json = s.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("password")));
    QString error;
    EXPECT_EQ(PublishSettings::fromJson(json, &error), s) << error.toStdString();
    EXPECT_EQ(PublishSettings::fromJson({}, &error), PublishSettings()) << "defaults";

    const std::pair<const char*, QJsonValue> faulty[] = {
        {"port", QStringLiteral("1883")},   {"port", 70000},          {"tls", 1},
        {"station", QStringLiteral("a/b")}, {"outboxLimitBytes", 10}, {"host", 5},
    };
    for (const auto& [key, value] : faulty) {
        QJsonObject o = json;
        o[QLatin1String(key)] = value;
        EXPECT_FALSE(PublishSettings::fromJson(o, &error)) << key;
        EXPECT_FALSE(error.isEmpty()) << key;
    }
}

TEST(ReadingMessages, CarryTheValuesWithUnitsAndTheSequenceWhateverTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Slovak, QLocale::Slovakia));
    const FeedReading reading{"Timer1",
                              {FeedValue{"otacky", "min^-1", 1234.5, {}},
                               FeedValue{"trvanie", "ms", std::nullopt, {}},
                               FeedValue{"velicina", "", std::nullopt, QStringLiteral("Teplota D")},
                               FeedValue{"impulzycts", "", 7.0, {}}}};
    const std::vector<Message> m = readingMessages(
        QStringLiteral("lis 3,a=b"), QStringLiteral("com"), reading, 1'765'000'000'123, 42, true);
    QLocale::setDefault(previous);
    ASSERT_EQ(m.size(), 5u) << "the JSON, three values with something shown, the line protocol";
    EXPECT_EQ(m[0].topic, "diagnostika/lis 3,a=b/com");
    const QJsonObject json = QJsonDocument::fromJson(m[0].payload).object();
    EXPECT_EQ(json[u"seq"].toInteger(), 42);
    EXPECT_EQ(json[u"event"].toString(), u"Timer1");
    EXPECT_EQ(json[u"time"].toString(), u"2025-12-06T05:46:40.123Z");
    EXPECT_EQ(json[u"values"][u"otacky"][u"value"].toDouble(), 1234.5);
    EXPECT_EQ(json[u"values"][u"otacky"][u"unit"].toString(), u"min^-1");
    EXPECT_TRUE(json[u"values"][u"trvanie"][u"value"].isNull());
    EXPECT_EQ(json[u"values"][u"velicina"][u"value"].toString(), u"Teplota D");

    EXPECT_EQ(m[1], (Message{"diagnostika/lis 3,a=b/com/otacky", "1234.5"}));
    EXPECT_EQ(m[2], (Message{"diagnostika/lis 3,a=b/com/velicina", "Teplota D"}));
    EXPECT_EQ(m[3], (Message{"diagnostika/lis 3,a=b/com/impulzycts", "7"}));
    EXPECT_EQ(m[4].topic, "diagnostika/lis 3,a=b/com/influx");
    EXPECT_EQ(m[4].payload, "diagnostika,station=lis\\ 3\\,a\\=b,window=com "
                            "otacky=1234.5,velicina=\"Teplota D\",impulzycts=7,seq=42i "
                            "1765000000123000000");
    EXPECT_EQ(influxString(QStringLiteral("a\"b\\c")), "\"a\\\"b\\\\c\"");
}

std::vector<Message> reading(int n)
{
    return {{"diagnostika/s/com", "json " + QByteArray::number(n)},
            {"diagnostika/s/com/otacky", QByteArray::number(n)}};
}

// What a fresh outbox on `folder` holds: each message's sequence and payload, in order.
std::vector<std::pair<std::uint64_t, QByteArray>> reopened(const QString& folder,
                                                           std::int64_t limit = 1 << 20)
{
    Outbox o;
    QString error;
    EXPECT_TRUE(o.open(folder, limit, &error)) << error.toStdString();
    std::vector<std::pair<std::uint64_t, QByteArray>> held;
    for (std::int64_t i = o.first(); i < o.end(); ++i)
        held.emplace_back(o.sequenceAt(i), o.at(i).payload);
    return held;
}

TEST(Outbox, ARestartKeepsWhatWasNotAcknowledgedInOrderAndTheSequenceGoesOn)
{
    QTemporaryDir dir;
    {
        Outbox o;
        QString error;
        ASSERT_TRUE(o.open(dir.path(), 1 << 20, &error));
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(o.append(o.nextSequence(), reading(n), &error));
        // Acknowledged out of order: only the front goes.
        const std::int64_t start = o.first();
        for (const std::int64_t i : {0, 1, 3, 5})
            o.acknowledge(start + i);
        EXPECT_EQ(o.count(), 8);
        o.close();
    }
    const auto held = reopened(dir.path());
    ASSERT_EQ(held.size(), 8u);
    EXPECT_EQ(held.front(), (std::pair<std::uint64_t, QByteArray>{2, "json 2"}));
    EXPECT_EQ(held.back(), (std::pair<std::uint64_t, QByteArray>{5, "5"}));

    Outbox o;
    QString error;
    ASSERT_TRUE(o.open(dir.path(), 1 << 20, &error));
    EXPECT_EQ(o.nextSequence(), 6u);
    while (o.count() > 0)
        o.acknowledge(o.first());
    o.close();
    Outbox empty;
    ASSERT_TRUE(empty.open(dir.path(), 1 << 20, &error));
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.nextSequence(), 6u) << "numbers are never given twice, even with all sent";
}

TEST(Outbox, ARecordTornByACrashEndsTheFileAndWhatFollowsIsKept)
{
    QTemporaryDir dir;
    {
        Outbox o;
        QString error;
        ASSERT_TRUE(o.open(dir.path(), 1 << 20, &error));
        for (int n = 1; n <= 3; ++n)
            o.append(o.nextSequence(), reading(n), &error);
    }
    const QStringList segments = QDir(dir.path()).entryList({QStringLiteral("*.seg")});
    ASSERT_EQ(segments.size(), 1);
    QFile f(QDir(dir.path()).filePath(segments.front()));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - 3)); // the last message cut short
    f.close();
    {
        Outbox o;
        QString error;
        ASSERT_TRUE(o.open(dir.path(), 1 << 20, &error));
        EXPECT_EQ(o.count(), 5);
        o.append(o.nextSequence(), reading(4), &error);
    }
    const auto held = reopened(dir.path());
    ASSERT_EQ(held.size(), 7u);
    EXPECT_EQ(held[4], (std::pair<std::uint64_t, QByteArray>{3, "json 3"}));
    EXPECT_EQ(held[5], (std::pair<std::uint64_t, QByteArray>{4, "json 4"}));
}

TEST(Outbox, AtItsBoundTheOldestAreDroppedAndCounted)
{
    QTemporaryDir dir;
    Outbox o;
    QString error;
    const std::int64_t limit = 2000;
    ASSERT_TRUE(o.open(dir.path(), limit, &error));
    for (int n = 1; n <= 200; ++n)
        o.append(o.nextSequence(), reading(n), &error);
    EXPECT_LE(o.bytes(), limit);
    EXPECT_GT(o.dropped(), 0);
    EXPECT_EQ(o.dropped() + o.count(), 400);
    EXPECT_EQ(o.sequenceAt(o.end() - 1), 200u) << "the newest are kept";
    const std::uint64_t oldest = o.sequenceAt(o.first());
    o.close();
    const auto held = reopened(dir.path(), limit);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front().first, oldest) << "what was dropped stays dropped after a restart";
}

} // namespace
} // namespace diagnostika::publish
