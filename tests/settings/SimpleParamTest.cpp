// Control-bound parameters: each kind on its own, and binding a control.
#include "platform/Exceptions.h"
#include "settings/uRadioGroup.h"
#include "settings/uSimpleParam.h"

#include "tests/platform/PrintCases.h"
#include "tests/settings/ParamControls.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

// A radio group that counts the changes asked of it.
class TCountingRadioGroup : public TRadioGroup {
public:
    // Counts before forwarding, so a call that sets the value already selected is counted too. The
    // base class still does the work, which keeps ItemIndex() real.
    void SetItemIndex(int AValue) override {
        ++Calls;
        TRadioGroup::SetItemIndex(AValue);
    }
    int Calls = 0;
};

// --- parameters on their own ---

TEST(BaseParam, CreationValuesAndDefaults) {
    TEditParam p;
    EXPECT_EQ(p.FDefType, dtInteger);
    EXPECT_EQ(p.FDefInteger, 0);
    EXPECT_TRUE(p.FDefString.isEmpty());
    EXPECT_FALSE(p.FDefBoolean);
    EXPECT_EQ(p.FCtrl, nullptr);
    EXPECT_TRUE(p.FIndent.isEmpty());

    // Each SetDef call writes its own field and switches FDefType to match. The fields of the
    // other types keep their values, so 3 and "text" both survive SetDefB.
    p.SetDefS("text");
    EXPECT_EQ(p.FDefType, dtString);
    p.SetDefI(3);
    EXPECT_EQ(p.FDefType, dtInteger);
    EXPECT_EQ(p.FDefString, QStringLiteral("text")) << "the other defaults stay";
    p.SetDefB(true);
    EXPECT_EQ(p.FDefType, dtBoolean);
    EXPECT_EQ(p.FDefInteger, 3);
    EXPECT_EQ(p.FDefString, QStringLiteral("text"));
    // Pins the numeric values of the enum, so reordering its members fails here.
    EXPECT_EQ(static_cast<int>(dtInteger), 0);
    EXPECT_EQ(static_cast<int>(dtString), 1);
    EXPECT_EQ(static_cast<int>(dtBoolean), 2);
}

struct TEditNumberCase {
    const char* Text;
    int Expected;
};

// GoogleTest finds this overload by argument type and uses it to show the case as its text.
void PrintTo(const TEditNumberCase& ACase, std::ostream* AOut) {
    PrintCaseText(QString::fromUtf8(ACase.Text), AOut);
}

class EditAsI : public ::testing::TestWithParam<TEditNumberCase> {};

TEST_P(EditAsI, ReadsTextAsWholeNumber) {
    QLineEdit edit(QString::fromUtf8(GetParam().Text));
    TEditParam p;
    p.Binding(&edit, "k");
    EXPECT_EQ(p.AsI(), GetParam().Expected);
}

// "$1F" and "0x1a" are both read as hexadecimal: 16 + 15 = 31 and 16 + 10 = 26. A leading blank is
// accepted. Text that is no number, empty text and 3000000000, which exceeds the int maximum of
// 2147483647, all give 0.
INSTANTIATE_TEST_SUITE_P(Param, EditAsI,
                         ::testing::Values(TEditNumberCase{"12", 12}, TEditNumberCase{"word", 0},
                                           TEditNumberCase{" 7", 7}, TEditNumberCase{"$1F", 31},
                                           TEditNumberCase{"0x1a", 26}, TEditNumberCase{"", 0},
                                           TEditNumberCase{"3000000000", 0}));

TEST(Param, OperationsThroughTheBaseForm) {
    TBaseParamList list;
    QLineEdit edit;
    QCheckBox check;
    QComboBox combo;
    combo.addItems({"zero", "one", "two"});
    QSpinBox spin;
    spin.setRange(0, 100);

    // Every operation below goes through TBaseParam, so the kind that Binding chose for the
    // control decides what a call does.
    TBaseParam* e = list.Binding(&edit, "e");
    e->SetS("abc");
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    EXPECT_EQ(e->AsS(), QStringLiteral("abc"));
    e->SetI(-12);
    EXPECT_EQ(edit.text(), QStringLiteral("-12"));
    EXPECT_EQ(e->AsI(), -12);
    e->SetB(true); // not an edit box operation
    EXPECT_FALSE(e->AsB());
    EXPECT_EQ(edit.text(), QStringLiteral("-12"));

    TBaseParam* c = list.Binding(&check, "c");
    c->SetB(true);
    EXPECT_TRUE(check.isChecked());
    EXPECT_TRUE(c->AsB());

    TBaseParam* b = list.Binding(&combo, "b");
    b->SetI(2);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(b->AsI(), 2);
    EXPECT_EQ(b->AsS(), QStringLiteral("two"));
    b->SetS("one"); // a fixed list selects the matching item
    EXPECT_EQ(combo.currentIndex(), 1);
    b->SetS("none"); // and otherwise stays
    EXPECT_EQ(combo.currentIndex(), 1);
    // The same SetS that ignored "none" on the fixed list takes any text once the combo box is
    // editable.
    combo.setEditable(true);
    b->SetS("typed");
    EXPECT_EQ(combo.currentText(), QStringLiteral("typed"));

    TBaseParam* s = list.Binding(&spin, "s");
    s->SetI(42);
    EXPECT_EQ(spin.value(), 42);
    s->SetI(500); // the control decides: clamped to its range
    EXPECT_EQ(s->AsI(), 100);
}

TEST(Param, UnboundParametersDoNothing) {
    // With no control bound the setters have no effect and the getters return a neutral value.
    // Index kinds answer -1, because 0 would mean the first item; the edit and spin kinds answer
    // 0.
    TEditParam edit;
    edit.SetS("x");
    edit.SetI(5);
    EXPECT_TRUE(edit.AsS().isEmpty());
    EXPECT_EQ(edit.AsI(), 0);

    TCheckBoxParam check;
    check.SetB(true);
    EXPECT_FALSE(check.AsB());
    TComboBoxParam combo;
    combo.SetI(1);
    combo.SetS("x");
    EXPECT_EQ(combo.AsI(), -1);
    TRadioGroupParam radio;
    radio.SetI(1);
    EXPECT_EQ(radio.AsI(), -1);
    TPageControlParam page;
    page.SetI(1);
    EXPECT_EQ(page.AsI(), -1);
    TSpinEditParam spin;
    spin.SetI(1);
    EXPECT_EQ(spin.AsI(), 0);
}

// A kind bound (through the base form) to a control of another class leaves
// that control alone.
TEST(Param, KindIgnoresForeignControl) {
    // The list's Binding would have picked the check box kind for this control, so the mismatch is
    // made by calling Binding on the parameter itself.
    QCheckBox check;
    TEditParam p;
    p.Binding(&check, "k");
    p.SetS("x");
    EXPECT_TRUE(p.AsS().isEmpty());
    EXPECT_TRUE(check.text().isEmpty());
}

TEST(Param, RadioGroupChangedOnlyWhenValueDiffers) {
    TCountingRadioGroup group;
    group.SetItems({"a", "b", "c"});
    TRadioGroupParam p;
    p.Binding(&group, "k");
    ASSERT_EQ(p.AsI(), -1);

    p.SetI(-5); // taken as -1, which it already is
    EXPECT_EQ(group.Calls, 0);
    p.SetI(1);
    EXPECT_EQ(group.Calls, 1);
    EXPECT_EQ(group.ItemIndex(), 1);
    // Setting the current value again must not reach the group, so the count stays at 1.
    p.SetI(1);
    EXPECT_EQ(group.Calls, 1);
    // -5 counts as -1 again, but the group now stands at 1, so this time the value differs and a
    // second call is made.
    p.SetI(-5);
    EXPECT_EQ(group.Calls, 2);
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(p.AsI(), -1);
}

TEST(Param, PageControlCountsVisibleTabsOnly) {
    // owner keeps the widget alive and pages only borrows it. Position 1 turns out to be tab 2 and
    // tab 3 is position 2, so one tab before tab 2 is hidden.
    auto owner = MakeControl(TKind::Page);
    auto* pages = static_cast<QTabWidget*>(owner.get());
    TPageControlParam p;
    p.Binding(pages, "k");
    EXPECT_EQ(p.AsI(), 0);

    p.SetI(1);
    EXPECT_EQ(pages->currentIndex(), 2) << "position 1 among visible tabs is tab 2";
    EXPECT_EQ(p.AsI(), 1);
    pages->setCurrentIndex(3);
    EXPECT_EQ(p.AsI(), 2);
    p.SetI(7); // no such visible tab: the tab widget keeps its selection
    EXPECT_EQ(pages->currentIndex(), 3);
}

// --- binding ---

struct TBindCase {
    const char* Name;
    // A factory and not a widget: Qt needs its application object before any widget is made, and
    // test parameters must be copyable, which a unique_ptr is not.
    std::function<std::unique_ptr<QWidget>()> Make;
    const char* Kind;
};

PRINT_CASE_BY_NAME(TBindCase)

class BindingTest : public ::testing::TestWithParam<TBindCase> {};

TEST_P(BindingTest, PicksKindByControlClass) {
    auto ctrl = GetParam().Make();
    TBaseParamList list;
    QLabel other;
    // Occupies index 0, so finding the new parameter at index 1 proves that it was appended. The
    // label is the parent of this edit box and deletes it.
    list.Binding(new QLineEdit(&other), "first");

    // A key outside ASCII checks that the text reaches FIndent unchanged.
    TBaseParam* p = list.Binding(ctrl.get(), "歌单地址");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ClassName(), QString::fromLatin1(GetParam().Kind));
    EXPECT_EQ(p->FCtrl, ctrl.get());
    EXPECT_EQ(p->FIndent, QStringLiteral("歌单地址"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], p) << "appended at the end";
}

// DerivedRadio passes a subclass of TRadioGroup, so the choice of kind has to accept descendants
// and not just the exact class.
INSTANTIATE_TEST_SUITE_P(
    Param, BindingTest,
    ::testing::Values(TBindCase{"Edit", [] { return MakeControl(TKind::Edit); }, "TEditParam"},
                      TBindCase{"Check", [] { return MakeControl(TKind::Check); }, "TCheckBoxParam"},
                      TBindCase{"Combo", [] { return MakeControl(TKind::Combo); }, "TComboBoxParam"},
                      TBindCase{"Radio", [] { return MakeControl(TKind::Radio); }, "TRadioGroupParam"},
                      TBindCase{"DerivedRadio", [] { return std::make_unique<TCountingRadioGroup>(); },
                                "TRadioGroupParam"},
                      TBindCase{"Page", [] { return MakeControl(TKind::Page); }, "TPageControlParam"},
                      TBindCase{"Spin", [] { return MakeControl(TKind::Spin); }, "TSpinEditParam"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Binding, UnsupportedControlRaisesAndAddsNothing) {
    TBaseParamList list;
    QLineEdit edit;
    // One good binding comes first, so a count of 1 after each failure shows both that nothing was
    // added and that the earlier parameter stayed.
    list.Binding(&edit, "e");

    QPushButton button;
    QLabel label;
    // QDoubleSpinBox is a sibling of QSpinBox and does not derive from it, so the spin kind does
    // not apply.
    QDoubleSpinBox doubleSpin;
    // The message ends with the control's class name. A null control has none, so its message
    // stops after the blank.
    const std::pair<QWidget*, QString> cases[] = {{&button, "Can not binding QPushButton"},
                                                  {&label, "Can not binding QLabel"},
                                                  {&doubleSpin, "Can not binding QDoubleSpinBox"},
                                                  {nullptr, "Can not binding "}};
    for (const auto& [ctrl, message] : cases) {
        try {
            list.Binding(ctrl, "k");
            // Reached only when Binding did not raise. ADD_FAILURE records that and lets the
            // remaining controls be tried.
            ADD_FAILURE() << "no error for " << message.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_EQ(list.Count(), 1);
    }
}

} // namespace
