/*
 * Runs the demo window: it loads the library, connects to the device, shows static values, bit I/O
 * and hardware status, and starts, watches and exports a dynamic measurement. Library threads only
 * post events; event() turns them into flags and counters on the window's thread, and a 30 ms
 * timer fetches and shows the data behind the raised flags. A 250 ms timer polls the dynamic
 * measurement and enables its buttons. The controls must exist before FormCreate runs, because it
 * looks some up by name and starts the timers last. On closing, the timers stop before the device
 * does.
 */
#include "TMainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string>

#include "TDeviceCommands.h"
#include "TDynMeasCsv.h"
#include "TFileVersionRecord.h"
#include "TKelMessageEvent.h"
#include "cl_opcodes.h"

using namespace cl_opcodes;

namespace {

// The designed page size of tbControlMain (866 x 432 with its tab row and frame): the check-box
// grids of the pages are laid out from it, as the designed form is.
constexpr int kPageHeight = 404;

// The length is passed along, so the conversion does not depend on a terminating zero.
QString Str(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

// Sets a widget's text colour: red, or the normal colour of the application's palette.
void SetTextColour(QWidget* widget, QPalette::ColorRole role, bool red)
{
    // The normal colour comes from the application's palette for this kind of widget; the widget's
    // own palette may still hold the red of an earlier call.
    const QColor wanted = red ? QColor(Qt::red) : QApplication::palette(widget).color(role);
    // The timer calls this for each status label at every update, so an unchanged colour returns
    // before a palette is copied and set.
    if (widget->palette().color(role) == wanted)
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, wanted);
    widget->setPalette(palette);
}

// The user's time separator: the first separator of the locale's short time format.
QString TimeSeparator()
{
    // Letters in the format are field codes and quotes enclose literal text, so the first other
    // character is the separator: "HH:mm" gives ":" and "HH.mm" gives ".". A format without one
    // falls back to ":".
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    for (const QChar c : format)
        if (!c.isLetter() && c != QLatin1Char('\''))
            return QString(c);
    return QStringLiteral(":");
}

// The parent owns the label. An empty name leaves it without an object name, so that it cannot be
// found by one later.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h)
{
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->setGeometry(x, y, w, h);
    return label;
}

// Returns the widget with its own type, so that creating, naming, placing and assigning it fit in
// one expression. The geometry is relative to the parent given at creation.
template <typename W>
W* Place(W* widget, const QString& name, int x, int y, int w, int h)
{
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

// An edit's text as the 8-bit string a command carries.
std::string Local8Bit(const QString& text) { return text.toLocal8Bit().toStdString(); }

} // namespace

TMainForm::TMainForm(const QString& programFile, QWidget* parent)
    : QWidget(parent),
      m_programFile(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile)
{
    // m_window is filled in before anything else can use it: PostMessageToWindow casts the window
    // it receives back to TWindow and posts to its form.
    m_window.PostMessage = &TMainForm::PostMessageToWindow;
    m_window.form = this;
    // The folder serves twice: the library is loaded from it, and the CSV file is written to it.
    m_programFolder = QFileInfo(m_programFile).absolutePath();
    setObjectName(QStringLiteral("MainForm"));
    QFont font(DemoFontFamily());
    font.setPointSize(8);
    setFont(font);
    setFixedSize(882, 550);
    // CreateComponents has to come first. FormCreate finds labels by their object names, fills the
    // group boxes and runs the edit handlers, all of which need the finished controls.
    CreateComponents();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // A window destroyed without being closed stops the device all the same, so that no library
    // thread posts to it any more.
    FormClose();
}

// Chooses the font family once: the lambda initialises a static variable, so the search and the
// registering of font files happen on the first call and later calls return the stored name. An
// installed Tahoma wins, then the one in the Wine folder, then "DejaVu Sans".
QString TMainForm::DemoFontFamily()
{
    static const QString family = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        if (QFontDatabase::families().contains(tahoma))
            return tahoma;
        // Wine's metric-compatible Tahoma (Debian fonts-wine) is not in the fontconfig folders.
        const QString wine = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        // Registering a file can succeed and still yield a family of another name, so the family
        // list is asked again before "Tahoma" is returned.
        if (QFile::exists(wine) && QFontDatabase::addApplicationFont(wine) >= 0 &&
            QFontDatabase::families().contains(tahoma)) {
            // The bold face is an extra: its result is not checked, since the regular face is
            // already there.
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
            return tahoma;
        }
        return QStringLiteral("DejaVu Sans");
    }();
    return family;
}

// The lines are joined with CR LF; FormCreate turns these into plain LF before it hands the text
// to the edit.
QString TMainForm::ReadmeText()
{
    const QStringList lines = {
        QStringLiteral("This is a demo for the Ostrel KelDll. Please note:"),
        QString(),
        QStringLiteral("The purpose of this demo is helping software developers to integrate the "
                       "Ostrel-System into their software."),
        QStringLiteral("Focus has been put on demonstrating how to use the KelDll.dll. User interface "
                       "design an error handling are very basic. Integration into your own software "
                       "probably requires a more sophisticated user interface and extended error "
                       "handling."),
        QString(),
        QStringLiteral("THIS DEMO COMES WITHOUT ANY WARRANTY OR LIABILITY."),
        QString(),
        QStringLiteral("We strongly recomment to separate the GUI-update and the DLL into different "
                       "Windows-threads. One way to do this is using Windows messages in combination "
                       "with a timer, that runs in the GUI thread. In this example this is "
                       "demonstrated by the combination of T_KEL_SetNotificationMessage, "
                       "MessageReadStatic and tmrUpdateStaticTimer."),
        QStringLiteral("(The KelDll also supports notification by callback or by event. However, we "
                       "do not recommend these techniques. Therefore they are not shown here. If you "
                       "need to use them, please contact us.)"),
        QStringLiteral("In this demo the KelDll.dll file must be placed in the same directory as the "
                       "Exe. Further the Kel.cfg file is required in the same directory. The "
                       "IP-settings in the Kel.cfg file must fit to the IP-Settings of the "
                       "Ostrel-System."),
        QString(),
        QStringLiteral("KelDll project: Ostrel measuring system demo"),
        QStringLiteral("Web: see README.md of the KelDll project"),
        QStringLiteral("Telephone: none"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Components

void TMainForm::CreateComponents()
{
    tbControlMain = Place(new QTabWidget(this), QStringLiteral("tbControlMain"), 8, 8, 866, 432);
    // The pages are created without a parent; addTab below gives them to the tab widget, which
    // then owns them.
    tabPageReadme = new QWidget;
    tabPageReadme->setObjectName(QStringLiteral("tabPageReadme"));
    tabPageStatic = new QWidget;
    tabPageStatic->setObjectName(QStringLiteral("tabPageStatic"));
    tabPageBitIO = new QWidget;
    tabPageBitIO->setObjectName(QStringLiteral("tabPageBitIO"));
    tabPageDynamic = new QWidget;
    tabPageDynamic->setObjectName(QStringLiteral("tabPageDynamic"));
    tbControlMain->addTab(tabPageReadme, QStringLiteral("Readme"));
    tbControlMain->addTab(tabPageStatic, QStringLiteral("Static Measurement"));
    tbControlMain->addTab(tabPageBitIO, QStringLiteral("Bit I/O"));
    tbControlMain->addTab(tabPageDynamic, QStringLiteral("Dynamic measurement"));

    btnConnect = Place(new QPushButton(QStringLiteral("Connect"), this), QStringLiteral("btnConnect"),
                       8, 443, 155, 82);
    connect(btnConnect, &QPushButton::clicked, this, &TMainForm::btnConnectClick);
    lbHistory = Place(new QListWidget(this), QStringLiteral("lbHistory"), 169, 444, 705, 82);
    statusBarMain = Place(new QStatusBar(this), QStringLiteral("statusBarMain"), 0, 530, 882, 20);
    statusBarMain->setSizeGripEnabled(false);
    statusBarMain->showMessage(QStringLiteral("*"));

    // The page builders create their controls as children of the tab pages, so they can only run
    // once the pages exist.
    CreateReadmePage();
    CreateStaticPage();
    CreateBitIOPage();
    CreateDynamicPage();

    // Both timers are only prepared here. Their handlers use cOstrel without a null test, so
    // FormCreate starts them after it has created that object.
    tmrUpdateStatic = new QTimer(this);
    tmrUpdateStatic->setObjectName(QStringLiteral("tmrUpdateStatic"));
    tmrUpdateStatic->setInterval(30);
    connect(tmrUpdateStatic, &QTimer::timeout, this, &TMainForm::tmrUpdateStaticTimer);
    tmrUpdateDynMeas = new QTimer(this);
    tmrUpdateDynMeas->setObjectName(QStringLiteral("tmrUpdateDynMeas"));
    tmrUpdateDynMeas->setInterval(250);
    connect(tmrUpdateDynMeas, &QTimer::timeout, this, &TMainForm::tmrUpdateDynMeasTimer);
}

void TMainForm::CreateReadmePage()
{
    tbReadme = Place(new QPlainTextEdit(tabPageReadme), QStringLiteral("tbReadme"), 0, 0, 858, 373);
    tbReadme->setReadOnly(true);
    tbReadme->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font(DemoFontFamily());
    // A size in pixels stays in step with the fixed pixel geometry of the pages, whatever the
    // screen's resolution setting; the form's own font is set in points.
    font.setPixelSize(13);
    tbReadme->setFont(font);
    QPalette palette = tbReadme->palette();
    palette.setColor(QPalette::Text, QColor(0x80, 0x00, 0x00));  // maroon
    tbReadme->setPalette(palette);
    lbSystemstring = MakeLabel(tabPageReadme, QStringLiteral("lbSystemstring"),
                               QStringLiteral("System String: "), 4, 381, 90, 17);
    edSysString = Place(new QLineEdit(tabPageReadme), QStringLiteral("edSysString"), 96, 378, 400, 22);
    edSysString->setReadOnly(true);
    // The system string line stays hidden until btnConnectClick has received a text for it.
    lbSystemstring->hide();
    edSysString->hide();
}

void TMainForm::CreateStaticPage()
{
    QFont font(DemoFontFamily());
    font.setPixelSize(16);
    // Channels run down blocks of eight rows. T10 has i - 1 = 9, so block 1 and row 1, and its
    // caption lands at x = 24 + 285 = 309 and y = 10 + 47 = 57. The names "lbStaticT10" and
    // "lbHardStat10" are what FormCreate looks up; if a name changes here alone, its array entry
    // becomes null and the first update dereferences it.
    for (uint32_t i = 1; i <= cNStaticChannels; ++i) {
        const int block = static_cast<int>((i - 1) / 8);
        const int row = static_cast<int>((i - 1) % 8);
        const int x = 24 + block * 285;
        const int y = 10 + row * 47;
        QLabel* caption = MakeLabel(tabPageStatic, QStringLiteral("lbStaticCaptionT%1").arg(i),
                                    QStringLiteral("T%1").arg(i), x, y, 44, 24);
        QLabel* value = MakeLabel(tabPageStatic, QStringLiteral("lbStaticT%1").arg(i),
                                  QStringLiteral("nA"), x + 48, y, 120, 24);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel* status = MakeLabel(tabPageStatic, QStringLiteral("lbHardStat%1").arg(i),
                                   QStringLiteral("nA"), x + 184, y, 64, 24);
        for (QLabel* label : {caption, value, status})
            label->setFont(font);
    }
    lbStaticUpdates = MakeLabel(tabPageStatic, QStringLiteral("lbStaticUpdates"),
                                QStringLiteral("0 Updates"), 24, 382, 300, 17);
    lbHardStatUpdates = MakeLabel(tabPageStatic, QStringLiteral("lbHardStatUpdates"),
                                  QStringLiteral("0 Updates"), 594, 382, 250, 17);
}

void TMainForm::CreateBitIOPage()
{
    // The two group boxes are still empty here; makeGrid in FormCreate fills them with check boxes
    // and derives the spacing from their sizes.
    gbDigInputs = Place(new QGroupBox(QStringLiteral("Digital Inputs"), tabPageBitIO),
                        QStringLiteral("gbDigInputs"), 3, 3, 422, 374);
    gbDigOutputs = Place(new QGroupBox(QStringLiteral("Digital Outputs"), tabPageBitIO),
                         QStringLiteral("gbDigOutputs"), 431, 3, 422, 374);
    lbBitIOUpdates = MakeLabel(tabPageBitIO, QStringLiteral("lbBitIOUpdates"),
                               QStringLiteral("0 Updates"), 3, 382, 300, 17);
}

void TMainForm::CreateDynamicPage()
{
    MakeLabel(tabPageDynamic, QStringLiteral("lbProbesUsed"), QStringLiteral("Probes used"), 3, 3, 150, 17);

    auto* time = Place(new QGroupBox(QStringLiteral("Time controlled"), tabPageDynamic),
                       QStringLiteral("gbDynTime"), 184, 3, 385, 174);
    MakeLabel(time, QStringLiteral("lbDynTimeNValues"), QStringLiteral("Max number of values"), 10, 22, 145, 17);
    seDynTimeNValues = Place(new QSpinBox(time), QStringLiteral("seDynTimeNValues"), 160, 19, 110, 22);
    // The range bounds the number that StartDynamicMeasurement puts into the definition and the
    // receive buffer, so neither is ever asked for zero values.
    seDynTimeNValues->setRange(1, 1000000);
    seDynTimeNValues->setValue(10000);
    rbDynTime100us = Place(new QRadioButton(QStringLiteral("0,1 ms | 10.000 Samples/s"), time),
                           QStringLiteral("rbDynTime100us"), 10, 46, 260, 19);
    rbDynTime1ms = Place(new QRadioButton(QStringLiteral("1 ms | 1.000 Samples/s"), time),
                         QStringLiteral("rbDynTime1ms"), 10, 65, 260, 19);
    rbDynTime10ms = Place(new QRadioButton(QStringLiteral("10 ms | 100 Samples/s"), time),
                          QStringLiteral("rbDynTime10ms"), 10, 84, 260, 19);
    // Radio buttons with the same parent exclude each other, and one is checked from the start.
    // StartDynamicMeasurement relies on this: if neither 0.1 ms nor 1 ms is checked, it takes 10
    // ms.
    rbDynTime1ms->setChecked(true);
    MakeLabel(time, QStringLiteral("lbDynTimeNote1"),
              QStringLiteral("Trigger start is set to 0. Can be adjusted if necessary."), 10, 106, 365, 17);
    QLabel* note = MakeLabel(time, QStringLiteral("lbDynTimeNote2"),
                             QStringLiteral("Trigger stop is disabled. Its use makes no sense in "
                                            "\"time controlled\" mode."),
                             10, 122, 270, 34);
    note->setWordWrap(true);
    btnDynTimeStart = Place(new QPushButton(QStringLiteral("Start"), time),
                            QStringLiteral("btnDynTimeStart"), 290, 140, 85, 25);
    connect(btnDynTimeStart, &QPushButton::clicked, this, &TMainForm::btnDynTimeStartClick);

    auto* pos = Place(new QGroupBox(QStringLiteral("Position controlled"), tabPageDynamic),
                      QStringLiteral("gbDynPos"), 184, 183, 385, 220);
    // The captions must keep the order of the controls below. Caption i stands at y = 24 + 28 * i
    // and its control 3 pixels higher: "Trigger distance" is entry 4, at 136, beside the edit at
    // 133.
    const char* captions[] = {"Max number of values", "Trigger channel", "Trigger divisor",
                              "Trigger start", "Trigger distance", "Trigger stop"};
    for (int i = 0; i < 6; ++i)
        MakeLabel(pos, QStringLiteral("lbDynPosCaption%1").arg(i + 1), QString::fromLatin1(captions[i]),
                  10, 24 + i * 28, 145, 17);
    seDynPosNValues = Place(new QSpinBox(pos), QStringLiteral("seDynPosNValues"), 160, 21, 110, 22);
    seDynPosNValues->setRange(1, 1000000);
    seDynPosNValues->setValue(10000);
    cbDyn1PosTrgChannel = Place(new QComboBox(pos), QStringLiteral("cbDyn1PosTrgChannel"), 160, 49, 110, 22);
    cbDyn1PosTrgChannel->setEditable(false);
    editDyn1Divisor = Place(new QLineEdit(QStringLiteral("1"), pos), QStringLiteral("editDyn1Divisor"),
                            160, 77, 110, 22);
    editDyn1PosTriggerStart = Place(new QLineEdit(QStringLiteral("0"), pos),
                                    QStringLiteral("editDyn1PosTriggerStart"), 160, 105, 110, 22);
    editDyn1PosTriggerDistance = Place(new QLineEdit(QStringLiteral("20"), pos),
                                       QStringLiteral("editDyn1PosTriggerDistance"), 160, 133, 110, 22);
    editDyn1PosTriggerStop = Place(new QLineEdit(QStringLiteral("20000"), pos),
                                   QStringLiteral("editDyn1PosTriggerStop"), 160, 161, 110, 22);
    connect(editDyn1Divisor, &QLineEdit::textChanged, this, &TMainForm::editDyn1DivisorChange);
    connect(editDyn1PosTriggerStart, &QLineEdit::textChanged, this, &TMainForm::editDyn1PosTriggerStartChange);
    connect(editDyn1PosTriggerDistance, &QLineEdit::textChanged, this,
            &TMainForm::editDyn1PosTriggerDistanceChange);
    connect(editDyn1PosTriggerStop, &QLineEdit::textChanged, this, &TMainForm::editDyn1PosTriggerStopChange);
    btnDynPosStart = Place(new QPushButton(QStringLiteral("Start"), pos), QStringLiteral("btnDynPosStart"),
                           290, 186, 85, 25);
    connect(btnDynPosStart, &QPushButton::clicked, this, &TMainForm::btnDynPosStartClick);

    auto* status = Place(new QGroupBox(QStringLiteral("Measurement status"), tabPageDynamic),
                         QStringLiteral("gbDynStatus"), 575, 3, 280, 254);
    // Each row holds the address of a member pointer, so the loop below can both create the check
    // box and store it in its member.
    const struct {
        QCheckBox** box;
        const char* name;
        const char* caption;
    } boxes[] = {
        {&cbDynTrg1Active, "cbDynTrg1Active", "Trigger 1 active"},
        {&cbDynTrg1WasActive, "cbDynTrg1WasActive", "Trigger 1 was active"},
        {&cbDynTrg1EventOccured, "cbDynTrg1EventOccured", "Trigger 1: min 1 Trigger-Event occured"},
        {&cbDyn1Active, "cbDyn1Active", "Dynamic measurement 1 active"},
        {&cbDyn1WasActive, "cbDyn1WasActive", "Dynamic measurement 1 was active"},
        {&cbDyn1ValueStored, "cbDyn1ValueStored", "Dynamic measurement 1: min 1 value measured"},
        {&cbDyn1ReadActive, "cbDyn1ReadActive", "Dynamic measurement 1: reading values active"},
        {&cbDyn1BufferFull, "cbDyn1BufferFull", "Dynamic measurement 1: buffer full"},
    };
    // Eight boxes, 24 pixels apart, put the last one at 22 + 7 * 24 = 190; with its height of 19
    // it ends above the Stop button at 218.
    int y = 22;
    for (const auto& b : boxes) {
        *b.box = Place(new QCheckBox(QString::fromLatin1(b.caption), status), QString::fromLatin1(b.name),
                       10, y, 264, 19);
        y += 24;
    }
    btnDyn1Stop = Place(new QPushButton(QStringLiteral("Stop"), status), QStringLiteral("btnDyn1Stop"),
                        185, 218, 85, 25);
    connect(btnDyn1Stop, &QPushButton::clicked, this, &TMainForm::btnDyn1StopClick);

    auto* values = Place(new QGroupBox(QStringLiteral("Measurement values"), tabPageDynamic),
                         QStringLiteral("gbDynValues"), 575, 263, 280, 140);
    lbDynValuesPerChannelReceived = MakeLabel(values, QStringLiteral("lbDynValuesPerChannelReceived"),
                                              QStringLiteral("0 values per channel received"), 10, 22, 260, 17);
    lbDynBytesPerChannelReceived = MakeLabel(values, QStringLiteral("lbDynBytesPerChannelReceived"),
                                             QStringLiteral("0 values per channel received"), 10, 40, 260, 17);
    lbDynValuesReceived = MakeLabel(values, QStringLiteral("lbDynValuesReceived"),
                                    QStringLiteral("0 values received"), 10, 58, 260, 17);
    lbDynBytesReceived = MakeLabel(values, QStringLiteral("lbDynBytesReceived"),
                                   QStringLiteral("0 bytes received"), 10, 76, 260, 17);
    btnDyn1ValuesStore = Place(new QPushButton(QStringLiteral("Store to DynValues.csv"), values),
                               QStringLiteral("btnDyn1ValuesStore"), 10, 102, 180, 27);
    connect(btnDyn1ValuesStore, &QPushButton::clicked, this, &TMainForm::btnDyn1ValuesStoreClick);

    // The buttons stay disabled until tmrUpdateDynMeasTimer first decides on them from the
    // connection and the bytes received.
    for (QPushButton* button : {btnDynTimeStart, btnDynPosStart, btnDyn1Stop, btnDyn1ValuesStore})
        button->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Connection, static pages

void TMainForm::AddHistoryEntry(const QString& s, bool bError)
{
    const QTime now = QTime::currentTime();
    const QString sep = TimeSeparator();
    // Each arg call replaces the lowest placeholder left, so the order of the calls is the order
    // in the line. The message goes in last; a "%1" inside it is therefore not taken for a
    // placeholder. With ":" as separator a line reads "09:05:07 : 042 -- Info -- text".
    const QString line = QStringLiteral("%1%2%3%4%5 %6 %7 -- %8 -- %9")
                             .arg(now.hour(), 2, 10, QLatin1Char('0'))
                             .arg(sep)
                             .arg(now.minute(), 2, 10, QLatin1Char('0'))
                             .arg(sep)
                             .arg(now.second(), 2, 10, QLatin1Char('0'))
                             .arg(sep)
                             .arg(now.msec(), 3, 10, QLatin1Char('0'))
                             .arg(bError ? QStringLiteral("Error") : QStringLiteral("Info"))
                             .arg(s);
    // Inserting at row 0 keeps the newest entry at the top, where it is visible without scrolling.
    lbHistory->insertItem(0, line);
}

// On failure the error number and its text are returned in place of the version, so that the
// window title, the user of this result, shows the reason.
QString TMainForm::FileVersion(const QString& filename)
{
    TFileVersionRecord record;
    int error = 0;
    if (!TFileVersionRecord::Read(QFile::encodeName(filename).toStdString(), record, error))
        return QStringLiteral("GetFileVersionInfo failed: (%1) %2")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    // Each 32-bit half holds two 16-bit numbers, the higher one first: 0x00020005 in
    // dwFileVersionMS gives "V2.5".
    return QStringLiteral("V%1.%2.%3 Build %4")
        .arg(record.dwFileVersionMS >> 16)
        .arg(record.dwFileVersionMS & 0xFFFF)
        .arg(record.dwFileVersionLS >> 16)
        .arg(record.dwFileVersionLS & 0xFFFF);
}

void TMainForm::FormCreate()
{
    // State that the timers and message handlers read is reset before anything can run them.
    bTimedOut = false;
    bNewStaticMeasurementValues = bNewBitIO = bNewHardStatData = false;
    ulNStaticMeasurementValueUpdates = ulNBitIOUpdates = ulNHardStatUpdates = 0;
    ulDynChannels = 0;
    abCurrentDynChUsed.fill(false);
    bDyn1DivisorValid = bDyn1StartValid = bDyn1DistanceValid = bDyn1StopValid = false;

    tbReadme->setPlainText(ReadmeText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    tbControlMain->setCurrentWidget(tabPageReadme);

    for (uint32_t i = 1; i <= cNStaticChannels; ++i) {
        // The arrays are used from index 1, so that an index equals the number in the channel's
        // name; entry 0 is not filled here.
        albStatic[i] = tabPageStatic->findChild<QLabel*>(QStringLiteral("lbStaticT%1").arg(i));
        albHardStat[i] = tabPageStatic->findChild<QLabel*>(QStringLiteral("lbHardStat%1").arg(i));
    }

    // Fills a group box with 8 columns of 16 boxes, numbered down the columns. In a box of 422 x
    // 374 the steps are (422 - 7) / 8 = 51 and (374 - 18) / 16 = 22, so column 2, row 3 is T19 at
    // x = 58, y = 62. The array must have room for index 128, as index 0 is left out.
    const auto makeGrid = [this](QGroupBox* group, std::array<QCheckBox*, cNBitIOs + 1>& boxes,
                                 const QString& prefix) {
        const int columnStep = (group->width() - 7) / 8;
        const int rowStep = (group->height() - 18) / 16;
        for (int column = 1; column <= 8; ++column)
            for (int row = 1; row <= 16; ++row) {
                const int number = (column - 1) * 16 + row;
                auto* box = new QCheckBox(QStringLiteral("T%1").arg(number), group);
                box->setObjectName(prefix + QString::number(number));
                box->setGeometry(7 + (column - 1) * columnStep, 18 + (row - 1) * rowStep, columnStep - 2, 19);
                boxes[static_cast<size_t>(number)] = box;
            }
        (void)this;
    };
    makeGrid(gbDigInputs, acbDigInputs, QStringLiteral("cbDigInput"));
    makeGrid(gbDigOutputs, acbDigOutputs, QStringLiteral("cbDigOutput"));

    // The dynamic page, created at window start.
    const int rowStep = (kPageHeight - 30) / 16;
    for (int column = 1; column <= 3; ++column)
        for (int row = 1; row <= 16; ++row) {
            // The same numbering down the columns, three of them for 48 channels. The row step is
            // (404 - 30) / 16 = 23, so T18, in column 2 and row 2, lands at x = 67, y = 53.
            const int number = (column - 1) * 16 + row;
            auto* box = new QCheckBox(QStringLiteral("T%1").arg(number), tabPageDynamic);
            box->setObjectName(QStringLiteral("cbDynCh%1").arg(number));
            box->setGeometry(7 + (column - 1) * 60, 30 + (row - 1) * rowStep, 55, 19);
            acbDynChUsed[static_cast<size_t>(number)] = box;
        }
    // T1 to T3 are preselected, so that a start finds at least one channel without further input.
    for (size_t i = 1; i <= 3; ++i)
        acbDynChUsed[i]->setChecked(true);
    // The item's text is sent to the device as the trigger channel, so it has to keep the form of
    // "T" and a number.
    for (int i = 1; i <= 256; ++i)
        cbDyn1PosTrgChannel->addItem(QStringLiteral("T%1").arg(i));
    cbDyn1PosTrgChannel->setCurrentIndex(0);
    // The edits got their first texts before their signals were connected, so the handlers are
    // called once by hand. Without this the four flags would stay false and position-controlled
    // starts would be refused until every edit had been changed.
    editDyn1DivisorChange();
    editDyn1PosTriggerStartChange();
    editDyn1PosTriggerDistanceChange();
    editDyn1PosTriggerStopChange();

    // The object is created whether or not the library loads, because the timers and button
    // handlers use it without a null test.
    cOstrel = std::make_unique<TOstrel>();
    QString versionText;
    // The library is loaded by its full path in the program's folder. The version is only asked
    // for after a successful load; otherwise that part of the title stays empty.
    if (cOstrel->Load(QFile::encodeName(m_programFolder + QStringLiteral("/libKelDll.so")).toStdString())) {
        uint32_t apiv = 0, dllv = 0;
        cOstrel->F_KEL_GetVersion(&apiv, &dllv);
        versionText = QStringLiteral("API Version %1.%2, DLL Version %3.%4")
                          .arg(apiv >> 16)
                          .arg(apiv & 0xFFFF)
                          .arg(dllv >> 16)
                          .arg(dllv & 0xFFFF);
        AddHistoryEntry(QStringLiteral("KelDll loaded successfully"), false);
    } else {
        AddHistoryEntry(QStringLiteral("Cannot load KelDll"), false);
    }
    setWindowTitle(QFileInfo(m_programFile).fileName() + QStringLiteral("  ") + FileVersion(m_programFile) +
                   QStringLiteral(" ### ") + versionText);

    // Started last: from the first tick on, the handlers use cOstrel, the label arrays and the
    // check boxes filled in above.
    tmrUpdateStatic->start();
    tmrUpdateDynMeas->start();
}

void TMainForm::FormClose()
{
    // Both closeEvent and the destructor come here, so m_closed lets only the first call do the
    // work.
    if (m_closed)
        return;
    m_closed = true;
    // The timers stop before the device, so that no tick sends a command or reads data while the
    // connection is being shut down.
    tmrUpdateStatic->stop();
    tmrUpdateDynMeas->stop();
    if (cOstrel)
        cOstrel->StopAndClose();
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    FormClose();
    e->accept();
}

// Sends a text command and returns the device's reply. The string is taken by value because
// WriteDownCommandS replaces the command in it with the reply. ok needs both a completed exchange
// and the reply "#0#"; the comparison stands to the right of &&, so it sees the reply and not the
// command. Callers put the returned text into their error line.
std::string TMainForm::Command(uint8_t opcode, std::string command, bool& ok)
{
    ok = cOstrel->WriteDownCommandS(opcode, command) && command == "#0#";
    return command;
}

// One button serves both directions: it connects when there is no connection or no device is held,
// and otherwise closes the connection. tmrUpdateStaticTimer sets its caption from the same status.
void TMainForm::btnConnectClick()
{
    const TConnectStatus state = cOstrel->eConnectStat;
    if (state == cscUndefined || state == cscConnectionClosed || !cOstrel->HoldsDevice()) {
        AddHistoryEntry(QStringLiteral("Trying to establish connection."), false);
        // Shows the line before the window blocks; user input waits, so no click re-enters here.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (cOstrel->ConnectOstrel() != cscCommStarted) {
            AddHistoryEntry(QStringLiteral("Failed to establish connection (") +
                                Str(cOstrel->GetConnectionStatusText()) + QStringLiteral(")"),
                            true);
            return;
        }
        AddHistoryEntry(QStringLiteral("Connection established successfully."), false);

        const QDateTime now = QDateTime::currentDateTime();
        std::string dateTime = TDeviceCommands::DateTime(
            now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
            now.time().minute(), now.time().second(), now.time().msec());
        // The result and the reply are not looked at, so a refused date and time does not end the
        // connecting.
        cOstrel->WriteDownCommandS(opcSAbstT, dateTime);

        // The same string carries the request out and the answer back; after the call it holds
        // what is shown as the system string.
        std::string systemString = TDeviceCommands::SystemString();
        cOstrel->WriteDownCommandS(opcRSS, systemString);
        const QString text = Str(systemString);
        AddHistoryEntry(QStringLiteral("System string: ") + text, false);
        edSysString->setText(text);
        lbSystemstring->show();
        edSysString->show();

        // Each set-up passes the window's handle, to which the library posts its messages. They
        // come last, when the commands above are done, and the messages arrive through event().
        cOstrel->SetupStaticChannel(opcRS, 1, Handle());
        cOstrel->SetupStaticChannel(opcBIO, 16, Handle());
        cOstrel->SetupStaticChannel(opcRHS, 1, Handle());
        return;
    }
    if (cOstrel->StopAndClose())
        AddHistoryEntry(QStringLiteral("Connection closed"), false);
}

// The cast relies on the window being the TWindow that the constructor filled in. The event is
// created with new and not deleted here because postEvent takes ownership of it.
void TMainForm::PostMessageToWindow(KEL_WINDOW* window, uint32_t msgCode, uintptr_t wParam,
                                    uintptr_t lParam)
{
    // Called on a library thread: hands the message to the window's thread and returns at once.
    QCoreApplication::postEvent(static_cast<TWindow*>(window)->form,
                                new TKelMessageEvent(msgCode, wParam, lParam));
}

bool TMainForm::event(QEvent* e)
{
    // The type is compared before the cast, because other events are not TKelMessageEvent objects.
    // They go to QWidget, without which the window would neither paint nor close.
    if (e->type() != TKelMessageEvent::EventType())
        return QWidget::event(e);
    const auto* message = static_cast<const TKelMessageEvent*>(e);
    switch (message->MsgCode) {
    case WM_MESSAGE_KEL_READSTATIC: MessageReadStatic(message->WParam); break;
    case WM_MESSAGE_KEL_BITIO: MessageBIO(message->WParam); break;
    case WM_MESSAGE_KEL_HW_STATUS: MessageReadHardStat(message->WParam); break;
    // An unknown message code is ignored but still counts as handled, since the event type belongs
    // to this window.
    default: break;
    }
    return true;
}

// Only marks that values are waiting; tmrUpdateStaticTimer reads them. This runs on the window's
// thread like the timers, so flags and counters need no lock. A message still queued when the
// connection is closed is dropped by the status test. Code 10 announces values and also ends a
// time-out; code 20 sets bTimedOut, which replaces the status text, pauses the dynamic status
// command and disables the start buttons.
void TMainForm::MessageReadStatic(uintptr_t wParam)
{
    if (cOstrel->eConnectStat != cscCommStarted)
        return;
    if (wParam == 10) {
        bNewStaticMeasurementValues = true;
        ++ulNStaticMeasurementValueUpdates;
        bTimedOut = false;
    } else if (wParam == 20) {
        bTimedOut = true;
    }
}

// Code 20 is ignored here and in MessageReadHardStat, so bTimedOut follows the static channel
// alone.
void TMainForm::MessageBIO(uintptr_t wParam)
{
    if (cOstrel->eConnectStat != cscCommStarted || wParam != 10)
        return;
    bNewBitIO = true;
    ++ulNBitIOUpdates;
}

void TMainForm::MessageReadHardStat(uintptr_t wParam)
{
    if (cOstrel->eConnectStat != cscCommStarted || wParam != 10)
        return;
    bNewHardStatData = true;
    ++ulNHardStatUpdates;
}

// Brings the window up to date with what the message handlers have flagged. Several messages
// between two ticks cost one read and one redraw, while the counters still show every message; the
// labels may therefore skip values, but the update counts do not.
void TMainForm::tmrUpdateStaticTimer()
{
    const QString status = bTimedOut ? QStringLiteral("----- Timeout") : Str(cOstrel->GetConnectionStatusText());
    // Texts are compared before they are set, so a tick without news leaves the status bar and the
    // button alone.
    if (statusBarMain->currentMessage() != status)
        statusBarMain->showMessage(status);
    const QString caption =
        cOstrel->eConnectStat == cscCommStarted ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
    if (btnConnect->text() != caption)
        btnConnect->setText(caption);

    if (bNewStaticMeasurementValues) {
        bNewStaticMeasurementValues = false;
        // The read call fills staticMeasVals, so it has to come before the loop. The values count
        // from 0 and the labels from 1, hence i - 1.
        cOstrel->ReadStaticMeasurementValues();
        for (uint32_t i = 1; i <= cNStaticChannels; ++i)
            albStatic[i]->setText(QString::number(cOstrel->staticMeasVals[i - 1]));
        lbStaticUpdates->setText(QString::number(ulNStaticMeasurementValueUpdates) +
                                 QStringLiteral(" measurement value updates"));
    }
    if (bNewBitIO) {
        bNewBitIO = false;
        cOstrel->ReadDigitalInputs();
        for (uint32_t i = 1; i <= cNBitIOs; ++i) {
            // Eight bits share a byte, and the inputs start at byte 16. For T12, (12 - 1) / 8 = 1
            // and 11 % 8 = 3, so it uses input byte 17, output byte 1 and mask 0x08.
            const uint32_t inputByte = 16 + (i - 1) / 8;
            const uint32_t outputByte = (i - 1) / 8;
            const uint8_t mask = static_cast<uint8_t>(1u << ((i - 1) % 8));
            acbDigInputs[i]->setChecked((cOstrel->digInputBytes[inputByte] & mask) != 0);
            // For the outputs the check boxes are the source: each bit is set or cleared from its
            // box, and the other bits of the byte are kept.
            if (acbDigOutputs[i]->isChecked())
                cOstrel->digOutputBytes[outputByte] |= mask;
            else
                cOstrel->digOutputBytes[outputByte] &= static_cast<uint8_t>(~mask);
        }
        // Outputs are posted only here, after a bit I/O message, so a box the user clicks takes
        // effect with the next such message and not at once.
        cOstrel->PostDigitalOutputs();
        lbBitIOUpdates->setText(QString::number(ulNBitIOUpdates) + QStringLiteral(" Bit I/O updates"));
    }
    if (bNewHardStatData) {
        bNewHardStatData = false;
        cOstrel->ReadHardwareStatus();
        for (uint32_t i = 1; i <= cNStaticChannels; ++i) {
            const uint8_t value = cOstrel->hardStat[i - 1];
            // Only the digits are turned to upper case, so the prefix stays "0x": 10 is shown as
            // "0x0A". Any value other than 0 turns red.
            albHardStat[i]->setText(QStringLiteral("0x") +
                                    QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
            SetTextColour(albHardStat[i], QPalette::WindowText, value != 0);
        }
        lbHardStatUpdates->setText(QString::number(ulNHardStatUpdates) +
                                   QStringLiteral(" hardware status updates"));
    }
}

// ---------------------------------------------------------------------------------------------
// Dynamic measurement and CSV export

bool TMainForm::ConvertFloatString(QString s, float& flVal)
{
    const QLocale locale;
    const QString separator = locale.decimalPoint();
    // Both marks become the locale's decimal point, so "2.5" and "2,5" read alike under either
    // convention. No thousands separators are possible: "1.000,5" ends up with two decimal points
    // and is refused. s is a copy, so the edit keeps what was typed.
    s.replace(QLatin1Char(','), separator);
    s.replace(QLatin1Char('.'), separator);
    bool ok = false;
    const float value = locale.toFloat(s, &ok);
    // flVal changes only on success; after a failure the caller still has its earlier value.
    if (ok)
        flVal = value;
    return ok;
}

bool TMainForm::CheckNumberEdit(QLineEdit* edit, bool nonZero, const QString& alsoAccepted)
{
    float value = 0;
    const QString text = edit->text();
    // An empty text does not convert and is therefore invalid. nonZero also refuses 0, and
    // alsoAccepted must match the whole text exactly, so "*" passes but "* " does not. The
    // converted number serves this check only; the command later carries the text itself.
    const bool valid = (ConvertFloatString(text, value) && (!nonZero || value != 0)) ||
                       (!alsoAccepted.isEmpty() && text == alsoAccepted);
    SetTextColour(edit, QPalette::Text, !valid);
    return valid;
}

void TMainForm::editDyn1DivisorChange()
{
    // A divisor of 0 is refused, like a distance of 0; start and stop may be 0.
    bDyn1DivisorValid = CheckNumberEdit(editDyn1Divisor, true);
}

void TMainForm::editDyn1PosTriggerStartChange()
{
    bDyn1StartValid = CheckNumberEdit(editDyn1PosTriggerStart, false);
}

void TMainForm::editDyn1PosTriggerDistanceChange()
{
    bDyn1DistanceValid = CheckNumberEdit(editDyn1PosTriggerDistance, true);
}

void TMainForm::editDyn1PosTriggerStopChange()
{
    // "*" is a valid stop, sent to the device as it stands.
    bDyn1StopValid = CheckNumberEdit(editDyn1PosTriggerStop, false, QStringLiteral("*"));
}

void TMainForm::btnDynTimeStartClick() { StartDynamicMeasurement(false); }

void TMainForm::btnDynPosStartClick() { StartDynamicMeasurement(true); }

// Sends the set-up chain in a fixed order: channel list, trigger off, trigger definition,
// measurement definition, receive buffers, trigger on. Each step runs only while status is true,
// and fail() logs the reason and clears it, so the first failure skips the rest. Steps already
// accepted by the device are not undone. The trigger is activated last, so that the measurement
// and its buffers are in place before values can come in.
void TMainForm::StartDynamicMeasurement(bool positionControlled)
{
    bool status = true;
    const auto fail = [&](const QString& line) {
        AddHistoryEntry(line, true);
        status = false;
    };
    const auto reply = [](const std::string& text) { return Str(text); };

    // The channel count is built up again below. The polling timer rests during the chain, because
    // it sends commands of its own and multiplies by this count.
    ulDynChannels = 0;
    tmrUpdateDynMeas->stop();

    // Only this mode takes typed numbers; the time-controlled one uses a spin box and radio
    // buttons. The first invalid field is reported, the others only at the next attempt.
    if (positionControlled) {
        if (!bDyn1DivisorValid)
            fail(QStringLiteral("Dynamic measurement: Divisor is invalid. Cannot start."));
        else if (!bDyn1StartValid)
            fail(QStringLiteral("Dynamic measurement: Start value is invalid. Cannot start."));
        else if (!bDyn1DistanceValid)
            fail(QStringLiteral("Dynamic measurement: Distance value is invalid. Cannot start."));
        else if (!bDyn1StopValid)
            fail(QStringLiteral("Dynamic measurement: Stop value is invalid. Cannot start."));
    }

    std::vector<uint32_t> channels;
    if (status) {
        // Counting upwards gives the ascending order that ChannelList leaves to its caller. With
        // T1, T3 and T5 checked, channels is {1, 3, 5}, ulDynChannels is 3 and the command is
        // "#1;T1;T3;T5#". abCurrentDynChUsed keeps the selection for the export, as the boxes may
        // be changed during the measurement.
        for (uint32_t i = 1; i <= cNDynChannels; ++i) {
            abCurrentDynChUsed[i] = acbDynChUsed[i]->isChecked();
            if (abCurrentDynChUsed[i]) {
                ++ulDynChannels;
                channels.push_back(i);
            }
        }
        if (ulDynChannels == 0) {
            fail(QStringLiteral("Dynamic measurement: no measurement channel selected"));
        } else {
            bool ok = false;
            const std::string answer = Command(opcWCL, TDeviceCommands::ChannelList(channels), ok);
            if (ok)
                AddHistoryEntry(QStringLiteral("Dynamic measurement: channel list 1 written successfully."), false);
            else
                fail(QStringLiteral("Dynamic measurement: failed to write channel list 1 (") + reply(answer) +
                     QStringLiteral(")."));
        }
    }
    if (status) {
        bool ok = false;
        // Switching the trigger off and on uses the same text, "#1#"; the opcode, opcIT here and
        // opcAT below, makes the difference.
        const std::string answer = Command(opcIT, TDeviceCommands::Trigger1(), ok);
        if (!ok)
            fail(QStringLiteral("Dynamic measurement: failed to inactivate trigger 1 (") + reply(answer) +
                 QStringLiteral(")."));
    }
    if (status) {
        std::string trigger;
        // The braces fill TDynPosTrigger in the order of its members: channel, divisor, distance,
        // start, stop. All are strings, so a mix-up would compile; note that the form shows start
        // before distance.
        if (positionControlled)
            trigger = TDeviceCommands::PositionTrigger(
                {Local8Bit(cbDyn1PosTrgChannel->currentText()), Local8Bit(editDyn1Divisor->text()),
                 Local8Bit(editDyn1PosTriggerDistance->text()), Local8Bit(editDyn1PosTriggerStart->text()),
                 Local8Bit(editDyn1PosTriggerStop->text())});
        else if (rbDynTime100us->isChecked())
            trigger = TDeviceCommands::TimeTrigger(TDynTimePeriod::us100);
        else if (rbDynTime1ms->isChecked())
            trigger = TDeviceCommands::TimeTrigger(TDynTimePeriod::ms1);
        else
            trigger = TDeviceCommands::TimeTrigger(TDynTimePeriod::ms10);
        bool ok = false;
        const std::string answer = Command(opcDT, trigger, ok);
        if (ok)
            AddHistoryEntry(QStringLiteral("Dynamic measurement: Trigger 1 defined successfully"), false);
        else
            fail(QStringLiteral("Dynamic measurement: Failed to define Trigger 1 (") + reply(answer) +
                 QStringLiteral(")."));
    }
    // Read once, so that the definition sent to the device and the receive buffers agree on the
    // number of values.
    const uint32_t nValues =
        static_cast<uint32_t>(positionControlled ? seDynPosNValues->value() : seDynTimeNValues->value());
    if (status) {
        bool ok = false;
        const std::string answer = Command(opcDDM1, TDeviceCommands::DefineMeasurement(nValues), ok);
        if (ok)
            AddHistoryEntry(QStringLiteral("Dynamic measurement 1 defined successfully."), false);
        else
            fail(QStringLiteral("Dynamic measurement 1: Failed to define dynamic measurement (") +
                 reply(answer) + QStringLiteral(")."));
    }
    if (status) {
        // From here the buffers belong to this start, whatever the attach results.
        m_bufferChannels = channels;
        if (!cOstrel->SetupDynamicChannel(opcRDM1, nValues, ulDynChannels))
            fail(QStringLiteral("Dynamic measurement: Failed to create receive buffer"));
    }
    if (status) {
        bool ok = false;
        const std::string answer = Command(opcAT, TDeviceCommands::Trigger1(), ok);
        if (ok)
            AddHistoryEntry(QStringLiteral("Dynamic measurement: Trigger 1 activated successfully"), false);
        else
            fail(QStringLiteral("Dynamic measurement: Failed to activate trigger 1 (") + reply(answer) +
                 QStringLiteral(")."));
    }
    // Reached on every path, as a failure only skips steps and never returns early; otherwise the
    // display and the buttons would stop updating after a failed start.
    tmrUpdateDynMeas->start();
}

// Uses the opcode of the definition with 0 instead of 1 in the third field. m_bufferChannels is
// left as it is, so the values received so far can still be stored under the right headings.
void TMainForm::btnDyn1StopClick()
{
    bool ok = false;
    const std::string answer = Command(opcDDM1, TDeviceCommands::StopMeasurement(), ok);
    if (ok)
        AddHistoryEntry(QStringLiteral("Dynamic measurement 1 successfully stopped."), false);
    else
        AddHistoryEntry(QStringLiteral("Dynamic measurement 1: cannot stop") + Str(answer), true);
}

void TMainForm::tmrUpdateDynMeasTimer()
{
    // position counts the bytes of one channel and starts at 0, which keeps the Store button
    // disabled until something has arrived.
    uint32_t position = 0;
    if (cOstrel->GetDynBytesReceived(opcRDM1, position)) {
        // A value takes 4 bytes. With 400 bytes and 3 channels this gives 100 values per channel,
        // 300 values and 1200 bytes in all.
        const uint32_t perChannel = position / 4;
        const uint32_t values = perChannel * ulDynChannels;
        const uint32_t bytes = position * ulDynChannels;
        lbDynValuesPerChannelReceived->setText(QString::number(perChannel) +
                                               QStringLiteral(" values per channel received"));
        lbDynBytesPerChannelReceived->setText(QString::number(position) +
                                              QStringLiteral(" bytes per channel received"));
        lbDynValuesReceived->setText(QString::number(values) + QStringLiteral(" values received"));
        lbDynBytesReceived->setText(QString::number(bytes) + QStringLiteral(" bytes received"));
    }
    // While the device is reported lost the status command would only wait out its time-out on
    // the window's thread, twice as long as this timer's period: it is left out until the device
    // answers again.
    if (!bTimedOut && cOstrel->WriteDownCommandCMD(opcRSW, 0) && cOstrel->ulCmdBytesReceived >= 4) {
        // The status word arrives with its lowest byte first, so it is put together from byte 3
        // down to byte 0; the length test above ensures that all four were received. Bytes 0x12,
        // 0x01, 0, 0 give 0x112, bits 1, 4 and 8: trigger 1 was active, measurement 1 is active
        // and its buffer is full.
        uint32_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | cOstrel->rcvBufferCmd[i];
        // Bit 3 has no check box, so the numbers jump from 2 to 4.
        const struct {
            QCheckBox* box;
            uint32_t bit;
        } bits[] = {{cbDynTrg1Active, 0}, {cbDynTrg1WasActive, 1}, {cbDynTrg1EventOccured, 2},
                    {cbDyn1Active, 4},    {cbDyn1WasActive, 5},    {cbDyn1ValueStored, 6},
                    {cbDyn1ReadActive, 7}, {cbDyn1BufferFull, 8}};
        for (const auto& b : bits)
            b.box->setChecked((word >> b.bit) & 1u);
    }
    // The Stop button also needs the active box, which has just been set; if the status command
    // was left out, the box shows the last known state. Storing depends on received bytes alone
    // and not on the connection.
    const bool canStart = cOstrel->eConnectStat == cscCommStarted && !bTimedOut;
    btnDynTimeStart->setEnabled(canStart);
    btnDynPosStart->setEnabled(canStart);
    btnDyn1Stop->setEnabled(canStart && cbDyn1Active->isChecked());
    btnDyn1ValuesStore->setEnabled(position > 0);
}

void TMainForm::btnDyn1ValuesStoreClick()
{
    const QString path = QDir(m_programFolder).filePath(QStringLiteral("DynMeasValues.csv"));

    uint32_t position = 0;
    cOstrel->GetDynBytesReceived(opcRDM1, position);
    // The header and the columns follow the measurement the buffers hold; before any set-up, the
    // selection of the last start (and no values).
    std::vector<uint32_t> channels = m_bufferChannels;
    // Before the first set-up m_bufferChannels is empty, and the header is built from the
    // remembered selection instead.
    if (channels.empty())
        for (uint32_t i = 1; i <= cNDynChannels; ++i)
            if (abCurrentDynChUsed[i])
                channels.push_back(i);
    const std::vector<TMeasData>& buffers = cOstrel->rcvBufferDyn;
    // Header and buffers may differ in number, so only columns that have both a channel and a
    // buffer are written.
    const size_t columns = std::min(channels.size(), buffers.size());
    // AppendLines needs every column to hold at least as many values as there are lines, so the
    // count is cut to the shortest buffer. A value that has only partly arrived is left out: 4002
    // bytes give 1000 lines.
    size_t lines = position / 4;
    for (size_t c = 0; c < columns; ++c)
        lines = std::min(lines, buffers[c].measData.size());
    // Without columns nothing has limited the count, and AppendLines would write that many empty
    // lines.
    if (columns == 0)
        lines = 0;

    // These point straight into the receive buffers without copying, so they are valid only while
    // the buffers keep their memory; they are used up before this method returns.
    std::vector<const int32_t*> columnData;
    for (size_t c = 0; c < columns; ++c)
        columnData.push_back(buffers[c].measData.data());
    std::string text;
    // Reserves the largest possible size once, so that appending does not move the text again and
    // again. A header field such as ";T256" takes 5 bytes. Three channels with 1000 lines reserve
    // 16 + 15 + 1000 * 38 = 38031 bytes.
    text.reserve(16 + channels.size() * 5 + lines * TDynMeasCsv::MaxLineSize(columns));
    TDynMeasCsv::AppendHeader(text, channels);
    TDynMeasCsv::AppendLines(text, columnData, 0, lines);

    QFile file(path);
    // Success needs the file opened, every byte accepted and the buffer flushed: QFile buffers
    // writes, so a full disk may only show at the flush. An existing file is overwritten.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(text.data(), static_cast<qint64>(text.size())) ==
                             static_cast<qint64>(text.size()) &&
                         file.flush();
    file.close();
    // The error is asked for after close(), so that a failure while closing also counts as not
    // written.
    const bool ok = written && file.error() == QFileDevice::NoError;
    QString message;
    if (ok) {
        message = QStringLiteral("Dynamic measurement values successfully written to ") + path + QStringLiteral(".");
        AddHistoryEntry(message, false);
    } else {
        message = QStringLiteral("Dynamic measurement: cannot write DynValues.csv (") + path + QStringLiteral(").");
        AddHistoryEntry(message, true);
    }
    // The history entry is made first, so it is already in the list while the message box waits
    // for the user.
    ShowMessage(message);
}

// Returns only when the user has closed the box. exec() runs its own event loop, so timers and
// library messages are still handled meanwhile, while the modal box keeps clicks away from the
// window.
void TMainForm::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QFileInfo(m_programFile).fileName(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msgDemo"));
    box.exec();
}
