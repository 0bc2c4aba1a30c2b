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

    TUniControl* ActiveControl() const { return active_; }
    void setActiveControl(TUniControl* c) { active_ = c; }
    int ModalResult() const { return modalResult_; }
    void setModalResult(int r) { modalResult_ = r; }

    const FormModel& model() const { return *model_; }
    TUniControl* control(size_t index) const { return controls_[index]; }

private:
    friend class FormModel;
    const FormModel* model_ = nullptr;
    TUniGUISession* session_ = nullptr;
    struct BlockRelease {
        std::size_t size;
        void operator()(std::byte* p) const noexcept { sessionMemory::deallocate(p, size); }
    };
    std::unique_ptr<std::byte[], BlockRelease> controlBlock_;            // every control of the page, made in place
    std::vector<TUniControl*, SessionAllocator<TUniControl*>> controls_; // in the block, in the description's order
    SessionString caption_;
    TUniControl* active_ = nullptr;
    int modalResult_ = 0;
    leaks::Counted counted_{leaks::forms};
};

// A form class bound to its description: every handler and field name resolved, once per process.
class FormModel {
public:
    // Throws std::runtime_error naming whatever does not resolve.
    explicit FormModel(const FormClass& cls);

    const FormClass& formClass() const { return cls_; }
    const FormDescription& description() const { return desc_; }
    int indexOf(std::string_view controlName) const { return desc_.indexOf(controlName); }

    std::unique_ptr<TUniForm> instantiate(TUniGUISession& session) const;

    // The bound handlers; empty when the event is not bound.
    const NotifyThunk& onShow() const { return onShow_; }
    const AjaxThunk& onAjaxEvent() const { return onAjax_; }
    const NotifyThunk& onClick(size_t control) const { return onClick_[control]; }

private:
    const FormClass& cls_;
    FormDescription desc_;
    NotifyThunk onShow_;
    AjaxThunk onAjax_;
    std::vector<NotifyThunk> onClick_;
    std::vector<std::pair<size_t, const FormClass::Field*>> fields_;
};
