// The parameter set over the settings file: loading, saving, key look-up.
#include "platform/AppPaths.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "settings/uRadioGroup.h"
#include "settings/uSimpleParam.h"

#include "tests/platform/PrintCases.h"
#include "tests/settings/ParamControls.h"
#include "tests/support/FileWrites.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Reaches the set's private key look-up.
struct TSimpleParamProbe {
    // The struct stands outside the unnamed namespace below, because a type declared in there
    // would be a different one from a global type that the set's class grants access to.
    static TBaseParam* Get(TSimpleParam& ASet, const QString& AIndent) { return ASet.Get(AIndent); }
};

namespace {

// The control's value as the settings file would hold it.
QString ControlValue(QWidget* ACtrl) {
    // qobject_cast gives null for a control of another class, so the casts are tried in turn until
    // one fits.
    if (auto* edit = qobject_cast<QLineEdit*>(ACtrl))
        return edit->text();
    if (auto* box = qobject_cast<QCheckBox*>(ACtrl))
        return box->isChecked() ? "1" : "0";
    if (auto* box = qobject_cast<QComboBox*>(ACtrl))
        return QString::number(box->currentIndex());
    if (auto* group = qobject_cast<TRadioGroup*>(ACtrl))
        return QString::number(group->ItemIndex());
    // Asks PageControlTabIndex rather than currentIndex(), because MakeControl hides tab 1 and the
    // two countings differ from there on: visible position 1 is tab 2.
    if (auto* pages = qobject_cast<QTabWidget*>(ACtrl))
        return QString::number(PageControlTabIndex(pages));
    if (auto* spin = qobject_cast<QSpinBox*>(ACtrl))
        return QString::number(spin->value());
    // No case expects "?", so a control of an unlisted class fails its comparison instead of
    // slipping through.
    return "?";
}

// The reverse of ControlValue, taking the same text form. A control of an unlisted class is left
// as it is without any error, and a spin box clamps the number to its range, so a caller that
// depends on the value should read it back.
void SetControlValue(QWidget* ACtrl, const QString& AValue) {
    if (auto* edit = qobject_cast<QLineEdit*>(ACtrl))
        edit->setText(AValue);
    else if (auto* box = qobject_cast<QCheckBox*>(ACtrl))
        box->setChecked(AValue == "1");
    else if (auto* combo = qobject_cast<QComboBox*>(ACtrl))
        combo->setCurrentIndex(AValue.toInt());
    else if (auto* group = qobject_cast<TRadioGroup*>(ACtrl))
        group->SetItemIndex(AValue.toInt());
    else if (auto* pages = qobject_cast<QTabWidget*>(ACtrl))
        SetPageControlTabIndex(pages, AValue.toInt());
    else if (auto* spin = qobject_cast<QSpinBox*>(ACtrl))
        spin->setValue(AValue.toInt());
}

// --- the parameter set ---

struct TExePathCase {
    // Both paths are UTF-8 and are decoded with fromUtf8, which the row with Chinese names depends
    // on.
    const char* Exe;
    const char* Ini;
};

void PrintTo(const TExePathCase& ACase, std::ostream* AOut) {
    PrintCaseText(QString::fromUtf8(ACase.Exe), AOut);
}

class IniPathTest : public ::testing::TestWithParam<TExePathCase> {};

TEST_P(IniPathTest, ExtensionReplaced) {
    EXPECT_EQ(IniPathForExe(QString::fromUtf8(GetParam().Exe)), QString::fromUtf8(GetParam().Ini));
}

// The extension begins at the last dot after the last separator, and '/', '\' and ':' all
// separate. "/opt/a.b/tivrel" has its only dot in the folder, so ".ini" is appended;
// "/x/tivrel.tar.gz" loses just ".gz"; "c.d:tool" keeps its dot because the colon comes later. A
// dot at the start of the name counts too, so "/x/.hidden" becomes "/x/.ini".
INSTANTIATE_TEST_SUITE_P(SimpleParam, IniPathTest,
                         ::testing::Values(TExePathCase{"/opt/t/tivrel", "/opt/t/tivrel.ini"},
                                           TExePathCase{"/opt/t/tivrel.exe", "/opt/t/tivrel.ini"},
                                           TExePathCase{"/opt/a.b/tivrel", "/opt/a.b/tivrel.ini"},
                                           TExePathCase{"/x/tivrel.tar.gz", "/x/tivrel.tar.ini"},
                                           TExePathCase{"/x/.hidden", "/x/.ini"},
                                           TExePathCase{"C:\\a.b\\tool", "C:\\a.b\\tool.ini"},
                                           TExePathCase{"C:tool.exe", "C:tool.ini"},
                                           TExePathCase{"c.d:tool", "c.d:tool.ini"},
                                           TExePathCase{"/opt/工具/Tivrel工具", "/opt/工具/Tivrel工具.ini"}));

// Gives each test a temporary folder of its own and makes the program believe its executable lies
// there. A TSimpleParam takes its file name from that path, so a test that wants another path has
// to set it before it creates the set.
class SimpleParamTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a folder
    // that could not be created.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetExeFilePathForTests(Dir.filePath("tivrel"));
    }
    // Runs even after a fatal failure in the test, so the path of a folder about to be deleted is
    // not left behind for the next one.
    void TearDown() override { SetExeFilePathForTests(QString()); }

    QString IniPath() const { return Dir.filePath("tivrel.ini"); }
    // Replaces the whole file, and the QFile closes on return, so the bytes are in place before a
    // set reads them. A failed ASSERT leaves only this helper: the calling test carries on with
    // the failure recorded.
    void PutIni(const QByteArray& ABytes) {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(ABytes), ABytes.size());
    }
    // A file that can't be opened gives a null array, which compares equal to an empty one. Tests
    // that must tell a missing file from an empty one ask QFile::exists instead.
    QByteArray IniBytes() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
};

TEST_F(SimpleParamTest, CreatedOnTheFileBesideTheExecutable) {
    TSimpleParam set;
    ASSERT_NE(set.IniFile(), nullptr);
    EXPECT_EQ(set.IniFile()->FileName(), IniPath());
    EXPECT_EQ(set.SecIndent(), QStringLiteral("Main"));
    EXPECT_EQ(set.FParamList.Count(), 0);
    EXPECT_FALSE(QFile::exists(IniPath())) << "no file access yet";
}

// --- loading, one case per kind and rule ---

struct TLoadCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* Name;
    TKind Kind;
    std::function<void(TBaseParam*)> SetDefault; // may be empty
    QByteArray File;                             // null: no file at all
    QString Expected;                            // ControlValue after LoadParams
};

PRINT_CASE_BY_NAME(TLoadCase)

class LoadTest : public SimpleParamTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(LoadTest, ControlTakesStoredValueOrDefault) {
    const TLoadCase& c = GetParam();
    // Asks for null rather than empty, so that a row could still provide a file of no bytes.
    if (!c.File.isNull())
        PutIni(c.File);
    auto ctrl = MakeControl(c.Kind);
    TSimpleParam set;
    TBaseParam* p = set.Binding(ctrl.get(), "k");
    // Must come before the load, since the type of the default decides how an edit box reads the
    // file. With a text default it takes the stored text as it stands, even when empty. With an
    // integer default, or none, the text is read as a whole number: "007" shows as "7", and "word"
    // gives the default, or 0 without one. With a flag default the box isn't touched and still
    // shows MakeControl's "keep".
    if (c.SetDefault)
        c.SetDefault(p);
    set.LoadParams();
    EXPECT_EQ(ControlValue(ctrl.get()), c.Expected);
    EXPECT_EQ(IniBytes(), c.File) << "loading writes nothing";
}

// The lambda keeps the bare pointer and runs only when the test body does. A string literal lives
// that long; the characters of a temporary string would not.
auto DefS(const char* AValue) {
    return [AValue](TBaseParam* p) { p->SetDefS(QString::fromUtf8(AValue)); };
}
auto DefI(int AValue) {
    return [AValue](TBaseParam* p) { p->SetDefI(AValue); };
}
auto DefB(bool AValue) {
    return [AValue](TBaseParam* p) { p->SetDefB(AValue); };
}

// Section and key match without regard to letter case. A check box is on for any number but 0, so
// 2 gives "1", and a word falls back to the default. The spin box clamps 5000 to 1000, the top of
// the range set by MakeControl. BinaryFileDefault passes its length of 13 because the first byte
// is a zero, at which a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    SimpleParam, LoadTest,
    ::testing::Values(
        TLoadCase{"EditText", TKind::Edit, DefS("def"), "[Main]\nk=abc\n", "abc"},
        TLoadCase{"EditTextNoFile", TKind::Edit, DefS("def"), QByteArray(), "def"},
        TLoadCase{"EditTextNoSection", TKind::Edit, DefS("def"), "[Other]\nk=abc\n", "def"},
        TLoadCase{"EditTextNoKey", TKind::Edit, DefS("def"), "[Main]\nother=abc\n", "def"},
        TLoadCase{"EditTextEmptyValue", TKind::Edit, DefS("def"), "[Main]\nk=\n", ""},
        TLoadCase{"EditTextKeyCase", TKind::Edit, DefS("def"), "[MAIN]\nK=abc\n", "abc"},
        TLoadCase{"EditNoDefaultNoKey", TKind::Edit, nullptr, "[Main]\n", "0"},
        TLoadCase{"EditNoDefaultWord", TKind::Edit, nullptr, "[Main]\nk=word\n", "0"},
        TLoadCase{"EditNoDefault007", TKind::Edit, nullptr, "[Main]\nk=007\n", "7"},
        TLoadCase{"EditNoDefaultHex0x", TKind::Edit, nullptr, "[Main]\nk=0x1A\n", "26"},
        TLoadCase{"EditNoDefaultHexDollar", TKind::Edit, nullptr, "[Main]\nk=$1F\n", "31"},
        TLoadCase{"EditNoDefaultEmpty", TKind::Edit, nullptr, "[Main]\nk=\n", "0"},
        TLoadCase{"EditNoDefaultOutOfRange", TKind::Edit, nullptr, "[Main]\nk=-2147483649\n", "0"},
        TLoadCase{"EditIntDefault", TKind::Edit, DefI(5), "[Main]\nk=word\n", "5"},
        TLoadCase{"EditFlagDefaultKeepsText", TKind::Edit, DefB(true), "[Main]\nk=abc\n", "keep"},
        TLoadCase{"CheckStored2", TKind::Check, nullptr, "[Main]\nk=2\n", "1"},
        TLoadCase{"CheckStored0", TKind::Check, DefB(true), "[Main]\nk=0\n", "0"},
        TLoadCase{"CheckWordTrue", TKind::Check, DefB(true), "[Main]\nk=word\n", "1"},
        TLoadCase{"CheckWordFalse", TKind::Check, DefB(false), "[Main]\nk=word\n", "0"},
        TLoadCase{"CheckFlagDefaultWhateverSetLast", TKind::Check,
                  [](TBaseParam* p) {
                      // The integer default set afterwards does not displace the flag: the box
                      // starts unchecked, so the expected "1" can only come from SetDefB.
                      p->SetDefB(true);
                      p->SetDefI(0);
                  },
                  QByteArray(), "1"},
        TLoadCase{"ComboStored", TKind::Combo, nullptr, "[Main]\nk=2\n", "2"},
        TLoadCase{"ComboNone", TKind::Combo, nullptr, "[Main]\nk=-1\n", "-1"},
        TLoadCase{"ComboHex", TKind::Combo, nullptr, "[Main]\nk=$1\n", "1"},
        TLoadCase{"ComboDefault", TKind::Combo, DefI(1), QByteArray(), "1"},
        TLoadCase{"ComboIntDefaultWhateverSetLast", TKind::Combo,
                  [](TBaseParam* p) {
                      // The combo box starts at item 0, which is also where the text "zero"
                      // stands, so a result of 2 shows that the integer default was used.
                      p->SetDefI(2);
                      p->SetDefS("zero");
                  },
                  QByteArray(), "2"},
        TLoadCase{"RadioStored", TKind::Radio, nullptr, "[Main]\nk=1\n", "1"},
        TLoadCase{"RadioNone", TKind::Radio, nullptr, "[Main]\nk=-1\n", "-1"},
        TLoadCase{"RadioWordDefault", TKind::Radio, DefI(2), "[Main]\nk=word\n", "2"},
        TLoadCase{"PageStored", TKind::Page, nullptr, "[Main]\nk=1\n", "1"},
        TLoadCase{"PageDefault", TKind::Page, DefI(2), "[Main]\n", "2"},
        TLoadCase{"SpinStored", TKind::Spin, nullptr, "[Main]\nk=42\n", "42"},
        TLoadCase{"SpinDefault", TKind::Spin, DefI(-7), QByteArray(), "-7"},
        TLoadCase{"SpinOutOfRange", TKind::Spin, nullptr, "[Main]\nk=5000\n", "1000"},
        TLoadCase{"BinaryFileDefault", TKind::Edit, DefS("def"),
                  QByteArray("\x00\xFF\xFE[\x80]=\x01k\r\r\n\xEF", 13), "def"},
        TLoadCase{"BomCrlfFile", TKind::Spin, nullptr, "\xEF\xBB\xBF; note\r\n[Main]\r\nk = 12 \r\n", "12"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- saving, then loading back into fresh controls ---

struct TSaveCase {
    // Used as a test name like TLoadCase's, under the same limits.
    const char* Name;
    TKind Kind;
    QString Value;
};

PRINT_CASE_BY_NAME(TSaveCase)

class SaveTest : public SimpleParamTest, public ::testing::WithParamInterface<TSaveCase> {};

TEST_P(SaveTest, WritesControlValueAndLoadsItBack) {
    const TSaveCase& c = GetParam();
    {
        // The block ends the life of the first control and set, so the second half has nothing but
        // the file to load from.
        auto ctrl = MakeControl(c.Kind);
        SetControlValue(ctrl.get(), c.Value);
        // Confirms that the control took the value before anything is saved; otherwise a wrong row
        // would look like a fault in saving.
        ASSERT_EQ(ControlValue(ctrl.get()), c.Value);
        TSimpleParam set;
        set.Binding(ctrl.get(), "k");
        set.SaveParams();
    }
    EXPECT_EQ(IniBytes(), "[Main]\nk=" + c.Value.toUtf8() + "\n");

    auto fresh = MakeControl(c.Kind);
    TSimpleParam set;
    // The text default is what makes an edit box load its text unchanged; without one, "hello"
    // would come back as "0". The word itself must not show up, because the key is present.
    set.Binding(fresh.get(), "k")->SetDefS("unused");
    set.LoadParams();
    EXPECT_EQ(ControlValue(fresh.get()), c.Value);
}

// Except for CheckOff, each value differs from the state MakeControl starts with, so a load that
// did nothing would be noticed.
INSTANTIATE_TEST_SUITE_P(
    SimpleParam, SaveTest,
    ::testing::Values(TSaveCase{"EditText", TKind::Edit, "hello"}, TSaveCase{"EditEmpty", TKind::Edit, ""},
                      TSaveCase{"CheckOn", TKind::Check, "1"}, TSaveCase{"CheckOff", TKind::Check, "0"},
                      TSaveCase{"ComboItem", TKind::Combo, "2"}, TSaveCase{"ComboNone", TKind::Combo, "-1"},
                      TSaveCase{"RadioItem", TKind::Radio, "2"}, TSaveCase{"RadioNone", TKind::Radio, "-1"},
                      TSaveCase{"PageVisiblePosition", TKind::Page, "2"},
                      TSaveCase{"Spin", TKind::Spin, "-42"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SimpleParamTest, SavesEveryKindInBindingOrder) {
    // Keeps the controls alive after the loop. When the vector grows it moves the pointers and not
    // the widgets, so the addresses already bound stay good.
    std::vector<std::unique_ptr<QWidget>> ctrls;
    TSimpleParam set;
    const std::pair<TKind, const char*> kinds[] = {{TKind::Edit, "edit"},   {TKind::Check, "check"},
                                                   {TKind::Combo, "combo"}, {TKind::Radio, "radio"},
                                                   {TKind::Page, "page"},   {TKind::Spin, "spin"}};
    for (const auto& [kind, key] : kinds) {
        ctrls.push_back(MakeControl(kind));
        set.Binding(ctrls.back().get(), key);
    }
    set.FParamList[0]->SetDefB(true); // an edit box with a flag default is still saved
    // The file already holds the key that is bound last. An existing entry keeps its place and
    // gets the new value, while new keys follow in binding order, which is why spin=3 comes first
    // in the expected bytes.
    PutIni("[Main]\nspin=1\n");
    // Set up between PutIni and SaveParams, so that the count covers the save and not the test's
    // own preparation.
    TFileWrites writes(IniPath());
    set.SaveParams();
    EXPECT_EQ(IniBytes(), QByteArray("[Main]\nspin=3\nedit=keep\ncheck=0\ncombo=0\nradio=0\npage=0\n"));
    EXPECT_EQ(writes.Take().PutInPlace, 1) << "one writing of the file for all six";
}

// A save is one writing of the file: when it fails, none of the entries is
// written and the old file stays whole.
TEST_F(SimpleParamTest, AFailedSaveLeavesTheOldFileWhole) {
    const QByteArray before("[Main]\na=old a\nb=old b\n");
    PutIni(before);
    QLineEdit a("new a");
    QLineEdit b;
    // Needed before setText: a QLineEdit holds 32767 characters by default and would cut the 65536
    // given to it.
    b.setMaxLength(100000);
    b.setText(QString(64 * 1024, QLatin1Char('b')));
    TSimpleParam set;
    set.Binding(&a, "a")->SetDefS("d");
    set.Binding(&b, "b")->SetDefS("d");
    {
        const TFileSizeLimit limit(4096);
        EXPECT_THROW(set.SaveParams(), Exception);
    }
    // The entry for a is short enough to fit under the 4096-byte limit by itself, so finding "old
    // a" here shows that it was not written ahead of the entry that failed.
    EXPECT_EQ(IniBytes(), before);
}

// A setting declared with its section, key, kind and default binds a control
// under that key with that default.
TEST_F(SimpleParamTest, BindingAStoredSettingTakesItsKeyAndDefault) {
    const TTextSetting text{{"Main", "链接"}, "默认"};
    const TIntegerSetting number{{"Main", "端口"}, 8080};
    const TFlagSetting flag{{"Main", "标签"}, true};
    // Only the text key is present, and it is empty, so one load shows both rules: an empty stored
    // text wins over the default, and the two absent keys give theirs.
    PutIni("[Main]\n链接=\n");
    QLineEdit edit("x");
    QSpinBox spin;
    // A QSpinBox stops at 99 by default and would clamp the port, so the range has to be set
    // before the load.
    spin.setRange(0, 65535);
    QCheckBox check;
    TSimpleParam set;
    EXPECT_EQ(set.Binding(&edit, text)->FDefType, dtString);
    EXPECT_EQ(set.Binding(&spin, number)->FDefType, dtInteger);
    EXPECT_EQ(set.Binding(&check, flag)->FDefType, dtBoolean);
    set.LoadParams();
    EXPECT_EQ(edit.text(), QString()) << "present but empty";
    EXPECT_EQ(spin.value(), 8080);
    EXPECT_TRUE(check.isChecked());

    edit.setText("歌单");
    spin.setValue(3128);
    check.setChecked(false);
    set.SaveParams();
    // A fresh object reads what was saved, through the same declarations that bound the controls,
    // so both ways of reaching a setting must agree on section and key.
    TIniFile ini(IniPath());
    EXPECT_EQ(text.Read(ini), QStringLiteral("歌单"));
    EXPECT_EQ(number.Read(ini), 3128);
    EXPECT_FALSE(flag.Read(ini));
    EXPECT_EQ(IniBytes(), QByteArray("[Main]\n链接=歌单\n端口=3128\n标签=0\n"));
}

// Values a user may type into the link box, stored and loaded back exactly.
class LinkRoundTrip : public SimpleParamTest, public ::testing::WithParamInterface<TCaseText> {};

TEST_P(LinkRoundTrip, SameTextAfterRestart) {
    {
        // This control and set are gone before the second pair is made, which stands in for a
        // restart: the text can only come back through the file.
        QLineEdit edit(GetParam().Text);
        TSimpleParam set;
        set.Binding(&edit, "歌单地址")->SetDefS("default link");
        set.SaveParams();
    }
    QLineEdit edit;
    TSimpleParam set;
    set.Binding(&edit, "歌单地址")->SetDefS("default link");
    set.LoadParams();
    EXPECT_EQ(edit.text(), GetParam().Text) << IniBytes().toStdString();
}

// The rows hold characters with a meaning in INI files: blanks at both ends, '=', ';', '#' and
// quotes. The last one is an empty text, which must come back empty and not as "default link".
INSTANTIATE_TEST_SUITE_P(SimpleParam, LinkRoundTrip,
                         ::testing::Values(QStringLiteral("https://www.kugou.com/songlist/gcid_3z/"),
                                           QStringLiteral("  spaced link  "), QStringLiteral("a=b&c=d"),
                                           QStringLiteral("x;y #z"), QStringLiteral("#first"),
                                           QStringLiteral("酷狗 歌单 https://t.cn/中文"),
                                           QStringLiteral("\"quoted\""), QString()));

TEST_F(SimpleParamTest, LongTextLoadsAsFirst2047) {
    QString value;
    // The letters repeat every 26 places, so a result that lost characters at the front would not
    // match the expected beginning.
    for (int i = 0; i < 3000; ++i)
        value += QChar(u'A' + i % 26);
    {
        QLineEdit edit(value);
        TSimpleParam set;
        set.Binding(&edit, "k")->SetDefS("d");
        set.SaveParams();
    }
    QLineEdit edit;
    // Leaves room for all 3000 letters, so the cut to 2047 checked below can't be the box's own
    // doing.
    edit.setMaxLength(5000);
    TSimpleParam set;
    set.Binding(&edit, "k")->SetDefS("d");
    set.LoadParams();
    EXPECT_EQ(edit.text(), value.left(2047));
}

TEST_F(SimpleParamTest, FirstStartShowsDefaultsAndSaveCreatesFile) {
    const QString link = QStringLiteral("https://www.kugou.com/songlist/gcid_default/");
    QLineEdit edit;
    QCheckBox check;
    TSimpleParam set;
    set.Binding(&edit, "歌单地址")->SetDefS(link);
    set.Binding(&check, "flag")->SetDefB(true);
    set.LoadParams();
    EXPECT_EQ(edit.text(), link);
    EXPECT_TRUE(check.isChecked());
    EXPECT_FALSE(QFile::exists(IniPath()));

    // Nothing was edited since the load, so the values written are the defaults it put into the
    // controls.
    set.SaveParams();
    EXPECT_EQ(IniBytes(), ("[Main]\n歌单地址=" + link + "\nflag=1\n").toUtf8());
}

TEST_F(SimpleParamTest, TwoParametersOnOneKey) {
    PutIni("[Main]\nk=stored\n");
    QLineEdit first;
    QLineEdit second;
    TSimpleParam set;
    set.Binding(&first, "k")->SetDefS("d");
    // Differs from the first key only in case, so both parameters stand for the same entry.
    set.Binding(&second, "K")->SetDefS("d");
    set.LoadParams();
    EXPECT_EQ(first.text(), QStringLiteral("stored"));
    EXPECT_EQ(second.text(), QStringLiteral("stored"));

    first.setText("one");
    second.setText("two");
    set.SaveParams();
    // Both values went to one entry in binding order. What remains is the second value and also
    // the second spelling of the key, K instead of k.
    EXPECT_EQ(IniBytes(), QByteArray("[Main]\nK=two\n")) << "the later one wins";
}

TEST_F(SimpleParamTest, ChangedSectionLeavesMainAlone) {
    PutIni("[Main]\nk=old\n");
    QLineEdit edit("new");
    TSimpleParam set;
    set.Binding(&edit, "k")->SetDefS("d");
    // Set after the binding and still effective: the section is looked up when saving or loading,
    // not fixed when a control is bound.
    set.SetSecIndent("Other");
    set.SaveParams();
    EXPECT_EQ(IniBytes(), QByteArray("[Main]\nk=old\n[Other]\nk=new\n"));

    // The load must replace this with "new" from [Other]; "old" would mean it still read [Main].
    edit.setText("x");
    set.LoadParams();
    EXPECT_EQ(edit.text(), QStringLiteral("new"));
}

TEST_F(SimpleParamTest, NullIniFileMakesLoadAndSaveNoOps) {
    PutIni("[Main]\nk=stored\n");
    QLineEdit edit("typed");
    TSimpleParam set;
    set.Binding(&edit, "k")->SetDefS("d");
    set.SetIniFile(nullptr);
    set.LoadParams();
    // Not even the default "d" is applied: without an INI object the load leaves controls as they
    // are.
    EXPECT_EQ(edit.text(), QStringLiteral("typed"));
    set.SaveParams();
    EXPECT_EQ(IniBytes(), QByteArray("[Main]\nk=stored\n"));
    // The INI object the set made is still freed with it (the sanitizer
    // build reports a leak otherwise).
}

TEST_F(SimpleParamTest, GivenIniFileIsUsedButNotFreed) {
    const QString otherPath = Dir.filePath("other.ini");
    // Declared outside the block so that it outlives the set that borrows it.
    TIniFile given(otherPath);
    given.WriteString("Main", "k", "from other");
    {
        QLineEdit edit;
        TSimpleParam set;
        // Fetched before SetIniFile replaces it, since afterwards IniFile() would give the other
        // object.
        TIniFile* own = set.IniFile();
        set.Binding(&edit, "k")->SetDefS("d");
        set.SetIniFile(&given);
        set.LoadParams();
        EXPECT_EQ(edit.text(), QStringLiteral("from other"));
        edit.setText("saved");
        set.SaveParams();
        set.SetIniFile(own); // the set's own object is still alive
        EXPECT_EQ(set.IniFile()->FileName(), IniPath());
    }
    // Still usable after the set is gone (a sanitizer would catch a free).
    EXPECT_EQ(given.ReadString("Main", "k", "d"), QStringLiteral("saved"));
    // The save went to the given object alone; the set's own file was not created on the side.
    EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(SimpleParamTest, PushButtonRaisesAndLeavesCount) {
    QLineEdit edit;
    QPushButton button;
    TSimpleParam set;
    set.Binding(&edit, "e");
    try {
        set.Binding(&button, "b");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not binding QPushButton"));
    }
    // Only the edit box is listed: the refused binding leaves no entry behind.
    EXPECT_EQ(set.FParamList.Count(), 1);
}

TEST_F(SimpleParamTest, GetComparesAsciiLettersWithoutCase) {
    QLineEdit a, b, c, d, e;
    TSimpleParam set;
    TBaseParam* link = set.Binding(&a, "LinkUrl_1");
    set.Binding(&b, "linkurl_1"); // same key again: the first one is found
    TBaseParam* chinese = set.Binding(&c, "歌单地址");
    TBaseParam* umlaut = set.Binding(&d, "äb");
    TBaseParam* empty = set.Binding(&e, "");

    struct TCase {
        QString Key;
        TBaseParam* Expected;
    };
    // Only A to Z are matched without case. "äB" finds "äb" because just the B differs, while "ÄB"
    // does not. Blanks count, and a key must match in full, so "LinkUrl" finds nothing.
    const TCase cases[] = {
        {"LinkUrl_1", link},     {"LINKURL_1", link},  {"linkurl_1", link},    {"LinkUrl-1", nullptr},
        {"LinkUrl_1 ", nullptr}, {"LinkUrl", nullptr}, {"歌单地址", chinese},  {"ÄB", nullptr},
        {"äB", umlaut},          {"", empty},          {"LİnkUrl_1", nullptr}, // dotted capital I
    };
    for (const TCase& k : cases)
        EXPECT_EQ(TSimpleParamProbe::Get(set, k.Key), k.Expected) << k.Key.toStdString();

    TSimpleParam none;
    // The empty key is found above only because a control was bound under it; a set without
    // parameters gives null.
    EXPECT_EQ(TSimpleParamProbe::Get(none, ""), nullptr);
}

TEST_F(SimpleParamTest, UnwritableFileRaisesWithPath) {
    // Tests run as root, where file modes stop nothing: the executable's
    // "folder" is a regular file, which fails for everyone.
    const QString blocker = Dir.filePath("blocker");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The INI file would have to lie inside a regular file, so it can't be created. The path is
    // changed before the set is made, because the set takes its file name from it.
    SetExeFilePathForTests(blocker + "/tivrel");
    QLineEdit edit("link");
    TSimpleParam set;
    set.Binding(&edit, "歌单地址")->SetDefS("d");
    set.LoadParams(); // reading never fails
    EXPECT_EQ(edit.text(), QStringLiteral("d"));
    try {
        set.SaveParams();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // Only the beginning is compared, so whatever follows the path in the message is free to
        // vary.
        EXPECT_TRUE(e.Message().startsWith(IniWriteErrorText(blocker + "/tivrel.ini", QString())))
            << e.Message().toStdString();
    }
}

// The window may already have destroyed a control: it is passed over.
TEST_F(SimpleParamTest, DestroyedControlIsPassedOver) {
    // Held by pointer so that it can be destroyed while the set still exists.
    auto gone = std::make_unique<QLineEdit>("gone");
    QLineEdit kept("kept");
    TSimpleParam set;
    set.Binding(gone.get(), "a")->SetDefS("d");
    set.Binding(&kept, "b")->SetDefS("d");
    gone.reset();
    set.LoadParams();
    // The load went on past the destroyed control, which was bound first: with no file, the second
    // one takes its default.
    EXPECT_EQ(kept.text(), QStringLiteral("d"));
    kept.setText("kept");
    set.SaveParams();
    // There is no line for a, not even one with its default.
    EXPECT_EQ(IniBytes(), QByteArray("[Main]\nb=kept\n"));
}

// Each kind loads and saves only a control of its own class: bound (through
// the base form) to another kind's control it neither changes the control
// nor writes anything.
TEST_F(SimpleParamTest, KindLeavesForeignControlAndFileAlone) {
    // The stored 2 differs from every starting value MakeControl gives, so a load that got through
    // to the control would show.
    const QByteArray stored("[Main]\nk=2\n");
    PutIni(stored);
    // Each row makes its parameter when it is run, and pairs it with a control of the next or
    // previous kind, never its own.
    const std::pair<std::function<std::unique_ptr<TBaseParam>()>, TKind> cases[] = {
        {[] { return std::make_unique<TEditParam>(); }, TKind::Spin},
        {[] { return std::make_unique<TCheckBoxParam>(); }, TKind::Edit},
        {[] { return std::make_unique<TComboBoxParam>(); }, TKind::Check},
        {[] { return std::make_unique<TRadioGroupParam>(); }, TKind::Combo},
        {[] { return std::make_unique<TPageControlParam>(); }, TKind::Radio},
        {[] { return std::make_unique<TSpinEditParam>(); }, TKind::Page},
    };
    TIniFile ini(IniPath());
    for (const auto& [make, foreignKind] : cases) {
        const std::unique_ptr<TBaseParam> p = make();
        SCOPED_TRACE(p->ClassName().toStdString());
        auto ctrl = MakeControl(foreignKind);
        const QString before = ControlValue(ctrl.get());
        p->Binding(ctrl.get(), "k");
        // Gives the load a default as well, which must not reach the foreign control either.
        p->SetDefS("x");
        p->LoadFrom(ini, "Main");
        EXPECT_EQ(ControlValue(ctrl.get()), before);
        // Saves to a section the file doesn't have, so any writing would show up as an added
        // [Other] and could not hide behind an unchanged k=2.
        p->SaveTo(ini, "Other");
        EXPECT_EQ(IniBytes(), stored);
    }
}

} // namespace
