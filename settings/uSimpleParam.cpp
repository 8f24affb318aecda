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
    TBaseParam<TWinControl>::SetI(val);
    if (TEdit* edit = Ctrl())
        edit->setText(QString::number(val));
}

void TEditParam::SetS(const QString& val) {
    TBaseParam<TWinControl>::SetS(val);
    if (TEdit* edit = Ctrl())
        edit->setText(val);
}

void TEditParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    TBaseParam<TWinControl>::Binding(ACtrl, AIndent);
}

// --- TCheckBoxParam ---

bool TCheckBoxParam::AsB() {
    TCheckBox* box = Ctrl();
    return box && box->isChecked();
}

void TCheckBoxParam::SetB(bool val) {
    TBaseParam<TWinControl>::SetB(val);
    if (TCheckBox* box = Ctrl())
        box->setChecked(val);
}

void TCheckBoxParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    TBaseParam<TWinControl>::Binding(ACtrl, AIndent);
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
    TBaseParam<TWinControl>::SetI(val);
    if (TComboBox* box = Ctrl())
        box->setCurrentIndex(val);
}

void TComboBoxParam::SetS(const QString& val) {
    TBaseParam<TWinControl>::SetS(val);
    // Qt's own rule: editable boxes take the text, fixed lists select the
    // matching item and otherwise stay as they are.
    if (TComboBox* box = Ctrl())
        box->setCurrentText(val);
}

void TComboBoxParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    TBaseParam<TWinControl>::Binding(ACtrl, AIndent);
}

// --- TRadioGroupParam ---

int TRadioGroupParam::AsI() {
    TRadioGroup* group = Ctrl();
    return group ? group->ItemIndex() : -1;
}

void TRadioGroupParam::SetI(int val) {
    TBaseParam<TWinControl>::SetI(val);
    TRadioGroup* group = Ctrl();
    if (!group)
        return;
    if (val < -1)
        val = -1;
    if (val != group->ItemIndex())
        group->SetItemIndex(val);
}

void TRadioGroupParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    TBaseParam<TWinControl>::Binding(ACtrl, AIndent);
}

// --- TPageControlParam ---

int PageControlTabIndex(const TPageControl* APages) {
    const int current = APages->currentIndex();
    if (current < 0 || !APages->isTabVisible(current))
        return -1;
    int position = 0;
    for (int i = 0; i < current; ++i)
        if (APages->isTabVisible(i))
            ++position;
    return position;
}

void SetPageControlTabIndex(TPageControl* APages, int AIndex) {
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
    TBaseParam<TWinControl>::SetI(val);
    TPageControl* pages = Ctrl();
    if (!pages)
        return;
    if (val < -1)
        val = -1;
    if (val != PageControlTabIndex(pages))
        SetPageControlTabIndex(pages, val);
}

void TPageControlParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    TBaseParam<TWinControl>::Binding(ACtrl, AIndent);
}

// --- TSpinEditParam ---

int TSpinEditParam::AsI() {
    TSpinEdit* spin = Ctrl();
    return spin ? spin->value() : 0;
}

void TSpinEditParam::SetI(int val) {
    TBaseParam<TWinControl>::SetI(val);
    if (TSpinEdit* spin = Ctrl())
        spin->setValue(val);
}

void TSpinEditParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    TBaseParam<TWinControl>::Binding(ACtrl, AIndent);
}

// --- TBaseParamList ---

TBaseParam<TWinControl>* TBaseParamList::Binding(TWinControl* ACtrl, const QString& AIndent) {
    std::unique_ptr<TBaseParam<TWinControl>> param;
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

    param->Binding(ACtrl, AIndent);
    Add(param.get());
    return param.release();
}

// --- TSimpleParam ---

QString IniPathForExe(const QString& AExePath) {
    const qsizetype separator =
        std::max({AExePath.lastIndexOf(QLatin1Char('/')), AExePath.lastIndexOf(QLatin1Char('\\')),
                  AExePath.lastIndexOf(QLatin1Char(':'))});
    const qsizetype dot = AExePath.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > separator ? AExePath.left(dot) : AExePath;
    return stem + QStringLiteral(".ini");
}

TSimpleParam::TSimpleParam() : FSecIndent(QStringLiteral("Main")) {
    Ainifile = std::make_unique<TIniFile>(IniPathForExe(ExeFilePath()));
    FIniFile = Ainifile.get();
}

TSimpleParam::~TSimpleParam() {
    // The INI object goes first; the parameters go with FParamList.
    Ainifile.reset();
}

TBaseParam<TWinControl>* TSimpleParam::Binding(TWinControl* ACtrl, const QString& AIndent) {
    return FParamList.Binding(ACtrl, AIndent);
}

void TSimpleParam::LoadParams() {
    if (!FIniFile)
        return;
    for (TBaseParam<TWinControl>* param : FParamList) {
        if (!param)
            continue;
        const QString kind = param->ClassName();
        const QString& key = param->FIndent;
        TWinControl* ctrl = param->FCtrl.data();
        if (kind == QLatin1String("TEditParam")) {
            auto* edit = qobject_cast<TEdit*>(ctrl);
            if (!edit)
                continue;
            switch (param->FDefType) {
            case dtString:
                edit->setText(FIniFile->ReadString(FSecIndent, key, param->FDefString));
                break;
            case dtInteger:
                edit->setText(QString::number(FIniFile->ReadInteger(FSecIndent, key, param->FDefInteger)));
                break;
            case dtBoolean:
                break; // a flag default does not apply to an edit box: it keeps its text
            }
        } else if (kind == QLatin1String("TCheckBoxParam")) {
            if (auto* box = qobject_cast<TCheckBox*>(ctrl))
                box->setChecked(FIniFile->ReadBool(FSecIndent, key, param->FDefBoolean));
        } else if (kind == QLatin1String("TComboBoxParam")) {
            if (auto* box = qobject_cast<TComboBox*>(ctrl))
                box->setCurrentIndex(FIniFile->ReadInteger(FSecIndent, key, param->FDefInteger));
        } else if (kind == QLatin1String("TRadioGroupParam")) {
            if (auto* group = qobject_cast<TRadioGroup*>(ctrl))
                group->SetItemIndex(FIniFile->ReadInteger(FSecIndent, key, param->FDefInteger));
        } else if (kind == QLatin1String("TPageControlParam")) {
            if (auto* pages = qobject_cast<TPageControl*>(ctrl))
                SetPageControlTabIndex(pages, FIniFile->ReadInteger(FSecIndent, key, param->FDefInteger));
        } else if (kind == QLatin1String("TSpinEditParam")) {
            if (auto* spin = qobject_cast<TSpinEdit*>(ctrl))
                spin->setValue(FIniFile->ReadInteger(FSecIndent, key, param->FDefInteger));
        }
    }
}

void TSimpleParam::SaveParams() {
    if (!FIniFile)
        return;
    for (TBaseParam<TWinControl>* param : FParamList) {
        if (!param)
            continue;
        const QString kind = param->ClassName();
        const QString& key = param->FIndent;
        TWinControl* ctrl = param->FCtrl.data();
        if (kind == QLatin1String("TEditParam")) {
            if (auto* edit = qobject_cast<TEdit*>(ctrl))
                FIniFile->WriteString(FSecIndent, key, edit->text());
        } else if (kind == QLatin1String("TCheckBoxParam")) {
            if (auto* box = qobject_cast<TCheckBox*>(ctrl))
                FIniFile->WriteBool(FSecIndent, key, box->isChecked());
        } else if (kind == QLatin1String("TComboBoxParam")) {
            if (auto* box = qobject_cast<TComboBox*>(ctrl))
                FIniFile->WriteInteger(FSecIndent, key, box->currentIndex());
        } else if (kind == QLatin1String("TRadioGroupParam")) {
            if (auto* group = qobject_cast<TRadioGroup*>(ctrl))
                FIniFile->WriteInteger(FSecIndent, key, group->ItemIndex());
        } else if (kind == QLatin1String("TPageControlParam")) {
            if (auto* pages = qobject_cast<TPageControl*>(ctrl))
                FIniFile->WriteInteger(FSecIndent, key, PageControlTabIndex(pages));
        } else if (kind == QLatin1String("TSpinEditParam")) {
            if (auto* spin = qobject_cast<TSpinEdit*>(ctrl))
                FIniFile->WriteInteger(FSecIndent, key, spin->value());
        }
    }
}

TBaseParam<TWinControl>* TSimpleParam::Get(const QString& AIndent) {
    // Only A-Z/a-z fold; every other character must match exactly.
    const auto foldAscii = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? c - 32 : c; };
    for (TBaseParam<TWinControl>* param : FParamList) {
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
