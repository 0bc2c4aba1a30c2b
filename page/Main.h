/*
 * Each member name is also the name Main.cpp publishes it under, so renaming a member changes what
 * it is bound to. The control pointers start null, and the handlers only call through them and
 * never assign them.
 */
#pragma once
// TMainForm, the demonstration page: its controls come from MainForm.json, bound to these fields
// by name, and its events run these handlers, bound by name.
#include "platform/Form.h"

#include <string>

class TMainForm : public TUniForm {
public:
    TUniContainerPanel* UniContainerPanel1{};
    TUniButton* Close{};
    TUniContainerPanel* UniContainerPanel2{};
    TUniButton* btnTelegram{};
    TUniButton* btnWebsite{};
    TUniNativeImageList* imgList{};
    TUniButton* UniButton1{};
    TUniComboBox* cbFonteAwesomeIcon{};
    TUniComboBox* cbTandsBrands{};
    TUniButton* UniButton2{};
    TUniLabel* UniLabel1{};
    TUniLabel* UniLabel2{};
    TUniComboBox* cbPrimary{};
    TUniButton* UniButton3{};
    TUniButton* UniButton4{};
    TUniButton* btnError{};
    TUniButton* btnInfo{};
    TUniButton* btnSuccess{};
    TUniButton* btnWarning{};
    TUniButton* UniButton5{};
    TUniButton* UniButton6{};
    TUniButton* UniButton7{};
    TUniButton* UniButton8{};
    TUniLabel* UniLabel3{};
    TUniLabel* UniLabel4{};
    TUniButton* UniButton9{};
    TUniCheckBox* cbAutoHide{};
    // Its ItemIndex picks the word from pContainerPosition; a value below 0 means no position is
    // chosen.
    TUniComboBox* cbPosition{};
    // Its text goes to the script as the delay.
    TUniSpinEdit* edDelay{};
    TUniComboBox* cbUrl{};
    // Its text becomes the custom toast's picture.
    TUniComboBox* cbImg{};
    // Read both by the sound button and by the custom toast.
    TUniComboBox* cbSounds{};
    TUniButton* UniButton10{};
    TUniButton* btnDeleteAllNotify{};
    TUniLabel* UniLabel5{};
    TUniLabel* UniLabel6{};
    TUniLabel* UniLabel7{};
    TUniLabel* UniLabel8{};
    TUniLabel* UniLabel9{};
    // Its ItemIndex picks the word from pBadgeType.
    TUniComboBox* cbBadgeType{};
    TUniLabel* UniLabel10{};
    // Its text goes to the badge setup as given.
    TUniEdit* edBadgeInfo{};
    TUniLabel* UniLabel11{};
    TUniButton* UniButton11{};
    TUniEdit* edTitle{};
    TUniButton* UniButton12{};
    TUniLabel* UniLabel12{};
    TUniEdit* edMsg{};
    // When checked, the custom toast carries a fresh GUID ticket.
    TUniCheckBox* cbCalback{};

    // Runs when the page is shown: it sets the caption, then queues the start settings.
    void UniFormShow(TObject* Sender);
    void btnWebsiteClick(TObject* Sender);
    void btnTelegramClick(TObject* Sender);
    void UniButton1Click(TObject* Sender);
    void UniButton2Click(TObject* Sender);
    void UniButton3Click(TObject* Sender);
    void UniButton4Click(TObject* Sender);
    void UniButton5Click(TObject* Sender);
    void btnInfoClick(TObject* Sender);
    void btnSuccessClick(TObject* Sender);
    void btnWarningClick(TObject* Sender);
    void btnErrorClick(TObject* Sender);
    void UniButton7Click(TObject* Sender);
    void UniButton6Click(TObject* Sender);
    void UniButton8Click(TObject* Sender);
    void UniButton9Click(TObject* Sender);
    void UniButton10Click(TObject* Sender);
    void btnDeleteAllNotifyClick(TObject* Sender);
    void UniButton11Click(TObject* Sender);
    void UniButton12Click(TObject* Sender);
    // Takes the event's name and parameters, not only the sender.
    void UniFormAjaxEvent(TComponent* Sender, const std::string& EventName, TUniStrings* Params);
};
