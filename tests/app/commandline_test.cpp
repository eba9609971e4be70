#include "app/commandline.h"
#include "platform/devicepath.h"
#include "record/csvreader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace diagnostika;

namespace {

// Starts the real program headless with `args`; `locale`, when given, is its LC_ALL.
void startProgram(QProcess& program, const QStringList& args, const QString& locale = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!locale.isEmpty())
        env.insert(QStringLiteral("LC_ALL"), locale);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(DIAGNOSTIKA_EXECUTABLE), args);
}

std::optional<CommandLine> parse(QStringList args, QString* error)
{
    args.prepend(QStringLiteral("diagnostika"));
    return parseArguments(args, error);
}

TEST(CommandLineTest, OptionsReachTheBackendsAndTheDemonstration)
{
    QString error;
    auto none = parse({}, &error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->backends.simulate);
    EXPECT_TRUE(none->openWindows.isEmpty());
    EXPECT_TRUE(none->screenshotPath.isEmpty());

    auto cl = parse({QStringLiteral("--simulate"), QStringLiteral("--com2"),
                     QStringLiteral("/dev/ttyUSB0"), QStringLiteral("--lpt1"),
                     QStringLiteral("/dev/parport1"), QStringLiteral("--open"),
                     QStringLiteral("game,COM"), QStringLiteral("--screenshot"),
                     QStringLiteral("x.png"), QStringLiteral("--after"), QStringLiteral("250"),
                     QStringLiteral("--report"), QStringLiteral("r.pdf")},
                    &error);
    ASSERT_TRUE(cl) << error.toStdString();
    EXPECT_TRUE(cl->backends.simulate);
    EXPECT_EQ(cl->backends.comDevices.at(2), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(cl->backends.comDevices.count(1), 0u);
    EXPECT_EQ(cl->backends.lptDevices.at(1), QStringLiteral("/dev/parport1"));
    EXPECT_EQ(cl->openWindows, (QStringList{QStringLiteral("game"), QStringLiteral("com")}));
    EXPECT_EQ(cl->screenshotPath, QStringLiteral("x.png"));
    EXPECT_EQ(cl->screenshotAfterMs, 250);
    EXPECT_EQ(cl->reportPath, QStringLiteral("r.pdf"));
    EXPECT_FALSE(cl->publish);

    auto published =
        parse({QStringLiteral("--publish"), QStringLiteral("mqtts://jan@broker/lis3"),
               QStringLiteral("--publish-password-file"), QStringLiteral("/run/heslo")},
              &error);
    ASSERT_TRUE(published && published->publish) << error.toStdString();
    EXPECT_EQ(published->publish->host, QStringLiteral("broker"));
    EXPECT_EQ(published->publish->port, 8883);
    EXPECT_TRUE(published->publish->tls);
    EXPECT_EQ(published->publish->user, QStringLiteral("jan"));
    EXPECT_EQ(published->publish->station, QStringLiteral("lis3"));
    EXPECT_EQ(published->publish->passwordFile, QStringLiteral("/run/heslo"));
    EXPECT_FALSE(cl->headless);
    EXPECT_EQ(cl->recordSplit, CommandLine::Split::None);

    // Unattended: a day's files by default, so that no file grows without bound.
    const QStringList headless{QStringLiteral("--headless"), QStringLiteral("--setup"),
                               QStringLiteral("s.json")};
    EXPECT_EQ(parse(headless, &error)->recordSplit, CommandLine::Split::Day);
    EXPECT_EQ(
        parse(headless + QStringList{QStringLiteral("--record-split=hour")}, &error)->recordSplit,
        CommandLine::Split::Hour);
    EXPECT_EQ(parse(headless, &error)->setupPath, QStringLiteral("s.json"));
    EXPECT_EQ(parse({QStringLiteral("--replay"), QStringLiteral("zaznam")}, &error)->replayPath,
              QStringLiteral("zaznam"));
}

TEST(CommandLineTest, MistakesAreReportedNotGuessed)
{
    const QStringList wrong[] = {
        {QStringLiteral("--open"), QStringLiteral("game,printer")},
        {QStringLiteral("--after"), QStringLiteral("soon")},
        {QStringLiteral("--after"), QStringLiteral("-5")},
        {QStringLiteral("--game-period"), QStringLiteral("0")},
        {QStringLiteral("--game-period"), QStringLiteral("5000")},
        {QStringLiteral("--screenshot"), QString()},
        {QStringLiteral("--report"), QStringLiteral(" ")},
        {QStringLiteral("--com1"), QString()},
        {QStringLiteral("--lpt2"), QStringLiteral(" ")},
        {QStringLiteral("--record"), QString()},
        {QStringLiteral("--record"), QStringLiteral("   ")},
        {QStringLiteral("--open"), QStringLiteral(",")},
        {QStringLiteral("--publish"), QStringLiteral("mqtt://jan:heslo@broker/lis3")},
        {QStringLiteral("--publish"), QStringLiteral("mqtt://broker")},
        {QStringLiteral("--publish-password-file"), QStringLiteral("heslo")},
        {QStringLiteral("--setup"), QString()},
        {QStringLiteral("--replay"), QStringLiteral(" ")},
        {QStringLiteral("--record-split"), QStringLiteral("week")},
        {QStringLiteral("--bogus")},
        {QStringLiteral("stray")},
    };
    for (const QStringList& args : wrong) {
        QString error;
        EXPECT_FALSE(parse(args, &error)) << args.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CommandLineTest, DevicePathsKeepTheBytesGiven)
{
    const char* const argv[] = {"diagnostika", "--com1", "/dev/tty\xff\xc0\xaf", "--lpt1",
                                "/dev/parport\xc5\xbe\xf0\x90\x82\x80"};
    QString error;
    const auto cl = parseArguments(argumentsOf(5, argv), &error);
    ASSERT_TRUE(cl) << error.toStdString();
    EXPECT_EQ(devicePathBytes(cl->backends.comDevices.at(1)), QByteArray(argv[2]));
    EXPECT_EQ(devicePathForDisplay(cl->backends.comDevices.at(1)),
              QStringLiteral("/dev/tty\uFFFD\uFFFD\uFFFD"));
    // Valid UTF-8 is plain text.
    EXPECT_EQ(cl->backends.lptDevices.at(1), QStringLiteral("/dev/parportž\U00010080"));
    EXPECT_EQ(devicePathBytes(cl->backends.lptDevices.at(1)), QByteArray(argv[4]));
}

// What only prints and exits needs no display: without one (and no platform asked for), the
// answers are those given with one, and nothing aborts.
TEST(DemonstrationTest, VersionHelpAndMistakesAreAnsweredWithoutADisplay)
{
    const struct {
        QStringList args;
        int status;
        const char* says; // on standard output for 0, else on standard error
    } cases[] = {
        {{QStringLiteral("--version")}, 0, "diagnostika " DIAGNOSTIKA_VERSION "\n"},
        {{QStringLiteral("--help")}, 0, "Usage: "},
        {{QStringLiteral("--bogus")}, 1, "Unknown option 'bogus'"},
        {{QStringLiteral("--record"), QString()}, 2, "--record needs a value"},
        {{QStringLiteral("--simulate"), QStringLiteral("stray")}, 2, "unexpected argument 'stray'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(DIAGNOSTIKA_EXECUTABLE), c.args);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status);
        const QByteArray out =
            c.status == 0 ? program.readAllStandardOutput() : program.readAllStandardError();
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
    }
}

TEST(DemonstrationTest, AScreenshotThatCannotBeWrittenSaysWhy)
{
    QProcess program;
    startProgram(program, {QStringLiteral("--simulate"), QStringLiteral("--screenshot"),
                           QStringLiteral("/no-such-folder/x.png"), QStringLiteral("--after"),
                           QStringLiteral("0")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 1);
    // The system's reason follows the path (in the interface's language where Qt has it).
    const QByteArray err = program.readAllStandardError();
    const qsizetype at = err.indexOf("x.png: ");
    ASSERT_GE(at, 0) << err.toStdString();
    EXPECT_GT(err.indexOf('\n', at) - at, 10) << err.toStdString();
}

// The report at the end of a headless run: a PDF where it can be written; where not, one message
// in the interface's language with the file and the system's reason, and a failed status.
TEST(DemonstrationTest, WritesTheReportAtTheEndOfARunOrSaysWhyNot)
{
    QTemporaryDir dir;
    const struct {
        QString path;
        int status;
    } cases[] = {
        {dir.filePath(QStringLiteral("protokol.pdf")), 0},
        {QStringLiteral("/no-such-folder/protokol.pdf"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QProcess program;
        startProgram(program,
                     {QStringLiteral("--simulate"), QStringLiteral("--open"),
                      QStringLiteral("com,trend,vib"), QStringLiteral("--report"), c.path,
                      QStringLiteral("--after"), QStringLiteral("300")},
                     QStringLiteral("sk_SK.UTF-8"));
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), c.status);
        const QByteArray err = program.readAllStandardError();
        QFile pdf(c.path);
        if (c.status == 0) {
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << err.toStdString();
            const QByteArray bytes = pdf.readAll();
            EXPECT_TRUE(bytes.startsWith("%PDF-"));
            EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
            continue;
        }
        const QByteArray says =
            "Protokol z merania sa nepodarilo zapísať do súboru " + c.path.toUtf8() + ": ";
        const qsizetype at = err.indexOf(says);
        ASSERT_GE(at, 0) << err.toStdString();
        EXPECT_GT(err.indexOf('\n', at) - at - says.size(), 5) << err.toStdString();
        EXPECT_FALSE(pdf.exists());
    }
}

// A screenshot target that is no regular file is refused with what it is, not waited on: a FIFO
// without a reader would hold the program (and its answer to quit signals) for ever.
TEST(DemonstrationTest, AScreenshotTargetThatIsNoRegularFileIsRefusedNotWaitedOn)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(devicePathBytes(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(fifo, link));
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString& target : {fifo, link, folder}) {
        SCOPED_TRACE(target.toStdString());
        QProcess program;
        startProgram(program, {QStringLiteral("--screenshot"), target, QStringLiteral("--after"),
                               QStringLiteral("0")});
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 1);
        const QByteArray err = program.readAllStandardError();
        const qsizetype at = err.indexOf(target.toUtf8() + ": ");
        ASSERT_GE(at, 0) << err.toStdString();
        EXPECT_GT(err.indexOf('\n', at) - at - target.size(), 10) << err.toStdString();
    }
}

// The headless demonstration, end to end: the simulated joystick moves the game window's traces,
// and the screenshot shows them.
TEST(DemonstrationTest, ScreenshotShowsTheGameWindowWithTraces)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("demo.png"));
    QProcess program;
    startProgram(program, {QStringLiteral("--simulate"), QStringLiteral("--open"),
                           QStringLiteral("game"), QStringLiteral("--game-period"),
                           QStringLiteral("10"), QStringLiteral("--screenshot"), shot,
                           QStringLiteral("--after"), QStringLiteral("1500")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The X and Y traces' colours appear on the picture (either may lie below the visible area
    // for a while, so both count).
    int tracePixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            tracePixels += c == QColor(255, 15, 0) || c == QColor(86, 2, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(tracePixels, 20);
}

// An unattended recording of all three simulated windows, under a decimal-comma locale: every
// window leaves its readings and metadata, whole rows a CSV reader takes, numbers with a point.
TEST(DemonstrationTest, RecordingLeavesValidFilesForEveryWindow)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("nove/zaznamy"));
    QProcess program;
    startProgram(program,
                 {QStringLiteral("--simulate"), QStringLiteral("--open"),
                  QStringLiteral("com,lpt,game"), QStringLiteral("--record"), folder,
                  QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("x.png")),
                  QStringLiteral("--after"), QStringLiteral("2500")},
                 QStringLiteral("sk_SK.UTF-8"));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    for (const char* window : {"com", "lpt", "game"}) {
        const QStringList found =
            QDir(folder).entryList({QStringLiteral("*_%1.csv").arg(QLatin1String(window))});
        ASSERT_EQ(found.size(), 1) << window;
        const auto rows = test::readCsvFile(QDir(folder).filePath(found[0]));
        ASSERT_TRUE(rows) << window;
        ASSERT_GE(rows->size(), 3u) << window << ": a header and two seconds of readings";
        double previous = -1;
        for (std::size_t i = 1; i < rows->size(); ++i) {
            const QStringList& row = (*rows)[i];
            bool ok = false;
            const double seconds = row[0].toDouble(&ok);
            EXPECT_TRUE(ok && seconds >= previous) << row[0].toStdString();
            previous = seconds;
        }
        QString meta = found[0];
        meta.replace(QStringLiteral(".csv"), QStringLiteral(".json"));
        QFile json(QDir(folder).filePath(meta));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly)) << meta.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(json.readAll()).object();
        EXPECT_EQ(object[u"window"].toString(), QLatin1String(window));
        EXPECT_FALSE(object[u"settings"].toArray().isEmpty());
    }
    // The converter's volts are fractions: written with a point in a decimal-comma locale.
    const QStringList lpt = QDir(folder).entryList({QStringLiteral("*_lpt.csv")});
    const auto rows = test::readCsvFile(QDir(folder).filePath(lpt.value(0)));
    ASSERT_TRUE(rows && rows->size() > 2);
    EXPECT_TRUE((*rows)[2][5].contains(QLatin1Char('.'))) << (*rows)[2][5].toStdString();
}

// The unattended run as a service starts it: no display, the serial window set up from a file,
// ended by SIGTERM with its files whole and the end in its log.
TEST(DemonstrationTest, HeadlessRecordingFromASetupEndsOnATermSignalWithItsFilesWhole)
{
    QTemporaryDir dir;
    QFile setup(dir.filePath(QStringLiteral("setup.json")));
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    setup.write(R"({"format": "diagnostika-setup", "version": 1, "windows": {"com": {
        "speedInput": "CTS", "pulsesPerRevolution": "6", "interval": "1s", "port": "COM1"}}})");
    setup.close();
    const QDir folder(dir.filePath(QStringLiteral("zaznam")));
    QProcess program;
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(DIAGNOSTIKA_EXECUTABLE),
                  {QStringLiteral("--simulate"), QStringLiteral("--setup"), setup.fileName(),
                   QStringLiteral("--record"), folder.path(), QStringLiteral("--headless")});
    // The first line comes once recording has started; the setup applies before the event loop
    // runs, and a signal waits for it.
    QByteArray told;
    while (!told.contains("Záznam sa začal") && program.waitForReadyRead(20000))
        told += program.readAllStandardError();
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 128 + 15) << told.toStdString();

    const QStringList csv = folder.entryList({QStringLiteral("*.csv")});
    EXPECT_EQ(csv.size(), 2) << csv.join(u' ').toStdString(); // readings and edges
    for (const QString& name : csv)
        EXPECT_TRUE(test::readCsvFile(folder.filePath(name))) << name.toStdString();
    QFile meta(folder.filePath(folder.entryList({QStringLiteral("*_com.json")}).value(0)));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const QByteArray settings = meta.readAll();
    EXPECT_TRUE(settings.contains(R"("port": "COM1")") && settings.contains(R"("snimace": "6")"));
    QFile log(folder.filePath(QStringLiteral("diagnostika.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Koniec na signál 15"));
}

} // namespace
