#pragma once
// TUniForm, the base of every page class, and the compiled form model that binds a form class's
// published names to its stored description once, at start.
#include "platform/Component.h"
#include "platform/Controls.h"
#include "platform/FormClass.h"
#include "platform/FormDescription.h"
#include "platform/SessionMemory.h"

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

class TUniGUISession;
class FormModel;

// One parameter of an Ajax event.
class TUniParam {
public:
    explicit TUniParam(std::string value) : Value(std::move(value)) {}
    std::string Value;
};

// The parameter list of an Ajax event.
class TUniStrings {
public:
    TUniStrings() = default;
    explicit TUniStrings(std::map<std::string, std::string> values);
    // The parameter of that name; one with an empty value when there is none.
    const TUniParam& GetParam(const std::string& name) const;

private:
    std::map<std::string, TUniParam, std::less<>> params_;
};

class TUniForm : public TComponent, public sessionMemory::Allocated {
public:
    TUniForm();
    ~TUniForm() override;

    std::string_view Caption() const { return caption_; }
    void setCaption(std::string_view c);

    // The session the page belongs to.
    TUniGUISession* UniSession() const { return session_; }

    // Queues the platform's message box: titled with the application title, one OK button.
    void ShowMessage(std::string_view message);

    const TUniControl* ActiveControl() const { return active_; }
    void setActiveControl(const TUniControl* c) { active_ = c; }
    int ModalResult() const { return modalResult_; }
    void setModalResult(int r) { modalResult_ = r; }

    const FormModel& model() const { return *model_; }
    TUniControl* control(size_t index) const;

    // What the browser changed of the field `c` on this page: null while nothing of the page's
    // fields has changed, when every field reads as its description says.
    template <class C> const typename C::State* fieldState(const C& c) const;
    // The state of the field `c`, to be changed: the states of all the page's fields are made,
    // from their descriptions, at the first change.
    template <class C> typename C::State& changedFieldState(const C& c);

private:
    friend class FormModel;
    const FormModel* model_ = nullptr;
    TUniGUISession* session_ = nullptr;
    std::byte* fieldStates_ = nullptr; // made by the model, which releases them
    SessionString caption_;
    const TUniControl* active_ = nullptr;
    int modalResult_ = 0;
    leaks::Counted counted_{leaks::forms};
};

// A form class bound to its description: every handler and field name resolved, once per process.
class FormModel {
public:
    // Throws std::runtime_error naming whatever does not resolve.
    explicit FormModel(const FormClass& cls);
    ~FormModel();
    FormModel(const FormModel&) = delete;
    FormModel& operator=(const FormModel&) = delete;

    const FormClass& formClass() const { return cls_; }
    const FormDescription& description() const { return desc_; }
    int indexOf(std::string_view controlName) const { return desc_.indexOf(controlName); }

    // A page of the class for `session`: the class's object with its fields bound to the shared
    // controls, its caption the description's, and no state of its own beyond that.
    std::unique_ptr<TUniForm> instantiate(TUniGUISession& session) const;

    // The control at `index` of the description, shared by the pages of every session.
    TUniControl* control(size_t index) const { return controls_[index].get(); }

    // The bound handlers; empty when the event is not bound.
    const NotifyThunk& onShow() const { return onShow_; }
    const AjaxThunk& onAjaxEvent() const { return onAjax_; }
    const NotifyThunk& onClick(size_t control) const { return onClick_[control]; }

private:
    friend class TUniForm;
    // The states of a page's fields, in one block: each field's where stateOffsets_ says.
    std::byte* makeFieldStates() const;
    void releaseFieldStates(std::byte* states) const noexcept;
    void destroyFieldState(std::byte* states, size_t index) const noexcept;

    const FormClass& cls_;
    FormDescription desc_;
    NotifyThunk onShow_;
    AjaxThunk onAjax_;
    std::vector<NotifyThunk> onClick_;
    std::vector<std::pair<size_t, const FormClass::Field*>> fields_;
    std::vector<std::unique_ptr<TUniControl>> controls_;
    std::vector<std::size_t> stateOffsets_; // by control index; fields only
    std::size_t stateSize_ = 0;
};

inline TUniControl* TUniForm::control(size_t index) const { return model_->control(index); }

template <class C> const typename C::State* TUniForm::fieldState(const C& c) const {
    if (!fieldStates_) return nullptr;
    return std::launder(reinterpret_cast<const typename C::State*>(fieldStates_ + model_->stateOffsets_[c.index()]));
}

template <class C> typename C::State& TUniForm::changedFieldState(const C& c) {
    if (!fieldStates_) fieldStates_ = model_->makeFieldStates();
    return *std::launder(reinterpret_cast<typename C::State*>(fieldStates_ + model_->stateOffsets_[c.index()]));
}
