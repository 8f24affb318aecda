/*
 * Connects window controls with entries of one INI section: binding picks the parameter kind from
 * the control's class, and the kind moves the value between control and file. TSimpleParam
 * collects the bindings in FParamList; LoadParams and SaveParams walk that list with the same INI
 * object and section for every entry. The kinds fetch the control anew through Ctrl() on each
 * call, so a destroyed control is skipped. Bindings and their defaults have to be in place before
 * LoadParams, which reaches only what the list holds at that moment.
 */
#include "settings/uSimpleParam.h"

#include "platform/AppPaths.h"
#include "platform/Exceptions.h"

#include <QMetaObject>

#include <algorithm>

// --- TEditParam ---

int TEditParam::AsI() {
    return ReadWholeNumberDef(AsS(), 0);
}

QString TEditParam::AsS() {
    TEdit* edit = Ctrl();
    return edit ? edit->text() : QString();
}

void TEditParam::SetI(int val) {
    if (TEdit* edit = Ctrl())
        edit->setText(QString::number(val));
}

void TEditParam::SetS(const QString& val) {
    if (TEdit* edit = Ctrl())
        edit->setText(val);
}

void TEditParam::LoadFrom(const TIniFile& AIni, const QString& ASection) {
    TEdit* edit = Ctrl();
    if (!edit)
        return;
    // The default set last picks the way of reading, not just the fallback: after SetDefI the
    // entry is read as a number and the box shows that number written anew, after SetDefS it shows
    // the stored text. With no default set the type is dtInteger and the value 0, so a missing key
    // puts "0" in the box.
    switch (FDefType) {
    case dtString:
        edit->setText(AIni.ReadString(ASection, FIndent, FDefString));
        break;
    case dtInteger:
        edit->setText(QString::number(AIni.ReadInteger(ASection, FIndent, FDefInteger)));
        break;
    case dtBoolean:
        break; // a flag default does not apply to an edit box: it keeps its text
    }
}

void TEditParam::SaveTo(TIniFile& AIni, const QString& ASection) {
    if (TEdit* edit = Ctrl())
        AIni.WriteString(ASection, FIndent, edit->text());
}

// --- TCheckBoxParam ---

bool TCheckBoxParam::AsB() {
    TCheckBox* box = Ctrl();
    return box && box->isChecked();
}

void TCheckBoxParam::SetB(bool val) {
    if (TCheckBox* box = Ctrl())
        box->setChecked(val);
}

void TCheckBoxParam::LoadFrom(const TIniFile& AIni, const QString& ASection) {
    if (TCheckBox* box = Ctrl())
        box->setChecked(AIni.ReadBool(ASection, FIndent, FDefBoolean));
}

void TCheckBoxParam::SaveTo(TIniFile& AIni, const QString& ASection) {
    if (TCheckBox* box = Ctrl())
        AIni.WriteBool(ASection, FIndent, box->isChecked());
}

// --- TComboBoxParam ---

int TComboBoxParam::AsI() {
    TComboBox* box = Ctrl();
    return box ? box->currentIndex() : -1;
}

QString TComboBoxParam::AsS() {
    TComboBox* box = Ctrl();
    return box ? box->currentText() : QString();
}

void TComboBoxParam::SetI(int val) {
    if (TComboBox* box = Ctrl())
        box->setCurrentIndex(val);
}

void TComboBoxParam::SetS(const QString& val) {
    // Qt's own rule: editable boxes take the text, fixed lists select the
    // matching item and otherwise stay as they are.
    if (TComboBox* box = Ctrl())
        box->setCurrentText(val);
}

void TComboBoxParam::LoadFrom(const TIniFile& AIni, const QString& ASection) {
    if (TComboBox* box = Ctrl())
        box->setCurrentIndex(AIni.ReadInteger(ASection, FIndent, FDefInteger));
}

void TComboBoxParam::SaveTo(TIniFile& AIni, const QString& ASection) {
    if (TComboBox* box = Ctrl())
        AIni.WriteInteger(ASection, FIndent, box->currentIndex());
}

// --- TRadioGroupParam ---

int TRadioGroupParam::AsI() {
    TRadioGroup* group = Ctrl();
    return group ? group->ItemIndex() : -1;
}

void TRadioGroupParam::SetI(int val) {
    TRadioGroup* group = Ctrl();
    if (!group)
        return;
    // Clamping before the comparison makes -5 equal to the -1 of an empty selection, so the group
    // is left alone. Values past the end are not clamped here: with three buttons and the last one
    // selected, 7 differs from 2 and is passed on, and the group reduces it itself.
    if (val < -1)
        val = -1;
    if (val != group->ItemIndex())
        group->SetItemIndex(val);
}

void TRadioGroupParam::LoadFrom(const TIniFile& AIni, const QString& ASection) {
    if (TRadioGroup* group = Ctrl())
        group->SetItemIndex(AIni.ReadInteger(ASection, FIndent, FDefInteger));
}

void TRadioGroupParam::SaveTo(TIniFile& AIni, const QString& ASection) {
    if (TRadioGroup* group = Ctrl())
        AIni.WriteInteger(ASection, FIndent, group->ItemIndex());
}

// --- TPageControlParam ---

int PageControlTabIndex(const TPageControl* APages) {
    const int current = APages->currentIndex();
    if (current < 0 || !APages->isTabVisible(current))
        return -1;
    // Counts the visible tabs before the current one. With tab 1 hidden and tab 2 current, only
    // tab 0 is counted and the result is 1.
    int position = 0;
    for (int i = 0; i < current; ++i)
        if (APages->isTabVisible(i))
            ++position;
    return position;
}

void SetPageControlTabIndex(TPageControl* APages, int AIndex) {
    // Reverses that count: for AIndex 1 with tab 1 hidden, tab 0 takes position 0, tab 1 is
    // skipped without advancing position, and tab 2 becomes the target. A position that is not
    // reached leaves -1.
    int target = -1;
    if (AIndex >= 0) {
        for (int i = 0, position = 0; i < APages->count(); ++i) {
            if (!APages->isTabVisible(i))
                continue;
            if (position == AIndex) {
                target = i;
                break;
            }
            ++position;
        }
    }
    APages->setCurrentIndex(target);
}

int TPageControlParam::AsI() {
    TPageControl* pages = Ctrl();
    return pages ? PageControlTabIndex(pages) : -1;
}

void TPageControlParam::SetI(int val) {
    TPageControl* pages = Ctrl();
    if (!pages)
        return;
    if (val < -1)
        val = -1;
    if (val != PageControlTabIndex(pages))
        SetPageControlTabIndex(pages, val);
}

void TPageControlParam::LoadFrom(const TIniFile& AIni, const QString& ASection) {
    // The stored number counts visible tabs only, so the tabs must be shown or hidden as they were
    // at saving before this runs, or it can select a different one.
    if (TPageControl* pages = Ctrl())
        SetPageControlTabIndex(pages, AIni.ReadInteger(ASection, FIndent, FDefInteger));
}

void TPageControlParam::SaveTo(TIniFile& AIni, const QString& ASection) {
    if (TPageControl* pages = Ctrl())
        AIni.WriteInteger(ASection, FIndent, PageControlTabIndex(pages));
}

// --- TSpinEditParam ---

int TSpinEditParam::AsI() {
    TSpinEdit* spin = Ctrl();
    return spin ? spin->value() : 0;
}

void TSpinEditParam::SetI(int val) {
    if (TSpinEdit* spin = Ctrl())
        spin->setValue(val);
}

void TSpinEditParam::LoadFrom(const TIniFile& AIni, const QString& ASection) {
    if (TSpinEdit* spin = Ctrl())
        spin->setValue(AIni.ReadInteger(ASection, FIndent, FDefInteger));
}

void TSpinEditParam::SaveTo(TIniFile& AIni, const QString& ASection) {
    if (TSpinEdit* spin = Ctrl())
        AIni.WriteInteger(ASection, FIndent, spin->value());
}

// --- TBaseParamList ---

TBaseParam* TBaseParamList::Binding(TWinControl* ACtrl, const QString& AIndent) {
    std::unique_ptr<TBaseParam> param;
    // qobject_cast also accepts descendants, so the first class that fits decides. A null control
    // fails every cast and reaches the throw.
    if (qobject_cast<TEdit*>(ACtrl))
        param = std::make_unique<TEditParam>();
    else if (qobject_cast<TCheckBox*>(ACtrl))
        param = std::make_unique<TCheckBoxParam>();
    else if (qobject_cast<TComboBox*>(ACtrl))
        param = std::make_unique<TComboBoxParam>();
    else if (qobject_cast<TRadioGroup*>(ACtrl))
        param = std::make_unique<TRadioGroupParam>();
    else if (qobject_cast<TPageControl*>(ACtrl))
        param = std::make_unique<TPageControlParam>();
    else if (qobject_cast<TSpinEdit*>(ACtrl))
        param = std::make_unique<TSpinEditParam>();
    else
        throw Exception(QStringLiteral("Can not binding ") +
                        (ACtrl ? QString::fromLatin1(ACtrl->metaObject()->className()) : QString()));

    // The unique_ptr stays the owner until Add has returned, so an exception while the list grows
    // still frees the parameter; release then leaves the list as the only owner.
    param->Binding(ACtrl, AIndent);
    Add(param.get());
    return param.release();
}

// --- TSimpleParam ---

TSimpleParam::TSimpleParam() : FSecIndent(QStringLiteral("Main")) {
    // FIniFile starts as an alias of the owned object. SetIniFile changes only the alias, so the
    // owned one lives on until the destructor.
    Ainifile = std::make_unique<TIniFile>(SettingsFilePath());
    FIniFile = Ainifile.get();
}

TSimpleParam::~TSimpleParam() {
    // The INI object goes first; the parameters go with FParamList.
    Ainifile.reset();
}

TBaseParam* TSimpleParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    return FParamList.Binding(ACtrl, AIndent);
}

TBaseParam* TSimpleParam::Binding(TWinControl* ACtrl, const TTextSetting& ASetting) {
    // Only the key and the default are taken from the setting; its section is merely compared, and
    // only in builds where Q_ASSERT_X is active. Loading and saving use FSecIndent as it stands at
    // that time, so a later SetSecIndent moves existing bindings too.
    Q_ASSERT_X(ASetting.Section == FSecIndent, "TSimpleParam::Binding", "a setting of another section");
    TBaseParam* param = Binding(ACtrl, ASetting.Key);
    param->SetDefS(ASetting.Default);
    return param;
}

TBaseParam* TSimpleParam::Binding(TWinControl* ACtrl, const TIntegerSetting& ASetting) {
    Q_ASSERT_X(ASetting.Section == FSecIndent, "TSimpleParam::Binding", "a setting of another section");
    TBaseParam* param = Binding(ACtrl, ASetting.Key);
    param->SetDefI(ASetting.Default);
    return param;
}

TBaseParam* TSimpleParam::Binding(TWinControl* ACtrl, const TFlagSetting& ASetting) {
    Q_ASSERT_X(ASetting.Section == FSecIndent, "TSimpleParam::Binding", "a setting of another section");
    TBaseParam* param = Binding(ACtrl, ASetting.Key);
    param->SetDefB(ASetting.Default);
    return param;
}

void TSimpleParam::LoadParams() {
    if (!FIniFile)
        return;
    const TIniBatch reading(*FIniFile); // nothing written: it only reads
    for (TBaseParam* param : FParamList)
        if (param)
            param->LoadFrom(*FIniFile, FSecIndent);
}

void TSimpleParam::SaveParams() {
    if (!FIniFile)
        return;
    TIniBatch saving(*FIniFile);
    // An exception from any SaveTo leaves the function before Commit, which is what keeps a
    // half-written set out of the file. Two parameters with the same key are both written, the
    // later binding last.
    for (TBaseParam* param : FParamList)
        if (param)
            param->SaveTo(*FIniFile, FSecIndent);
    saving.Commit();
}

TBaseParam* TSimpleParam::Get(const QString& AIndent) {
    // Only A-Z/a-z fold; every other character must match exactly.
    const auto foldAscii = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? c - 32 : c; };
    for (TBaseParam* param : FParamList) {
        // The length test also keeps at(i) within both strings in the loop below.
        if (!param || param->FIndent.size() != AIndent.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < AIndent.size() && same; ++i)
            same = foldAscii(param->FIndent.at(i).unicode()) == foldAscii(AIndent.at(i).unicode());
        if (same)
            return param;
    }
    return nullptr;
}
