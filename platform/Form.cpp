/*
 * FormModel resolves a page class against its embedded description once. It parses the description
 * and binds OnShow, OnAjaxEvent and each control's OnClick to published handlers. It checks that
 * each published field names a control of the same kind, makes the shared controls, and lays out
 * one block for a page's field states. instantiate makes pages bound to that model. A page's
 * states are made by makeFieldStates at its first change and are given back through
 * releaseFieldStates when the page is destroyed.
 */
#include "platform/Form.h"

#include "platform/ControlKinds.h"
#include "platform/Embedded.h"
#include "platform/ServerModule.h"
#include "platform/Session.h"
#include "platform/Text.h"

#include <cstddef>
#include <new>
#include <stdexcept>

// The map holds one parameter per key.
TUniStrings::TUniStrings(std::map<std::string, std::string> values) {
    for (auto& [k, v] : values) params_.emplace(k, TUniParam(std::move(v)));
}

const TUniParam& TUniStrings::GetParam(const std::string& name) const {
    // A missing name returns this shared empty parameter, so the reference stays valid after the
    // call.
    static const TUniParam none{""};
    auto it = params_.find(name);
    return it == params_.end() ? none : it->second;
}

TUniForm::TUniForm() = default;
// States exist only after a first change, and their model must still be alive here.
TUniForm::~TUniForm() {
    if (fieldStates_) model_->releaseFieldStates(fieldStates_);
}

void TUniForm::setCaption(std::string_view c) { caption_ = text::repairUtf8(c); }

// Both strings are escaped into the quoted script arguments, and the script is queued on the
// session; session_ is set by instantiate.
void TUniForm::ShowMessage(std::string_view message) {
    std::string js = "uni.showMessage(\"";
    text::appendScriptString(js, session_->applicationTitle());
    js += "\",\"";
    text::appendScriptString(js, message);
    js += "\");";
    session_->AddJS(js);
}

namespace {

// The first handler with the name wins.
const FormClass::Handler* findHandler(const FormClass& cls, const std::string& name) {
    for (const auto& h : cls.handlers)
        if (h.name == name) return &h;
    return nullptr;
}

} // namespace

FormModel::FormModel(const FormClass& cls) : cls_(cls) {
    auto stored = embedded::find(cls.description);
    std::string where = "page class " + std::string(cls.name) + ": ";
    if (!stored) throw std::runtime_error(where + "no stored description " + std::string(cls.description));
    try {
        desc_ = parseFormDescription(*stored);
    } catch (const std::exception& e) {
        throw std::runtime_error(where + e.what());
    }

    // A name published only as an Ajax handler has no notify and fails here, as does an unknown
    // name.
    auto notifyHandler = [&](const std::string& name, const std::string& event) {
        const FormClass::Handler* h = findHandler(cls, name);
        if (!h || !h->notify)
            throw std::runtime_error(where + event + " names the handler " + name +
                                     ", which the class does not publish");
        return h->notify;
    };
    if (!desc_.onShow.empty()) onShow_ = notifyHandler(desc_.onShow, "OnShow");
    if (!desc_.onAjaxEvent.empty()) {
        const FormClass::Handler* h = findHandler(cls, desc_.onAjaxEvent);
        if (!h || !h->ajax)
            throw std::runtime_error(where + "OnAjaxEvent names the handler " + desc_.onAjaxEvent +
                                     ", which the class does not publish");
        onAjax_ = h->ajax;
    }
    onClick_.resize(desc_.controls.size());
    for (size_t i = 0; i < desc_.controls.size(); ++i) {
        const ControlDescription& c = desc_.controls[i];
        if (!c.onClick.empty()) onClick_[i] = notifyHandler(c.onClick, c.name + ".OnClick");
    }
    // For example, a field published as a TUniButton whose named control is a TUniEdit fails here.
    for (const FormClass::Field& f : cls.fields) {
        int i = desc_.indexOf(f.name);
        if (i < 0) throw std::runtime_error(where + "the field " + std::string(f.name) + " names no control");
        const ControlDescription& c = desc_.controls[static_cast<size_t>(i)];
        std::string_view kindName = ControlKinds::name(c.kind);
        if (kindName != f.kind)
            throw std::runtime_error(where + "the field " + std::string(f.name) + " is a " + std::string(f.kind) +
                                     " but the control is a " + std::string(kindName));
        fields_.emplace_back(static_cast<size_t>(i), &f);
    }

    // The controls, and where each field's state stands in a page's block of them.
    stateOffsets_.assign(desc_.controls.size(), 0);
    for (size_t i = 0; i < desc_.controls.size(); ++i) {
        const ControlDescription& c = desc_.controls[i];
        controls_.push_back(makeControl(c, i));
        ControlKinds::visit(c.kind, [&]<class C>() {
            if constexpr (C::isField) {
                using State = typename C::State;
                static_assert(alignof(State) <= alignof(std::max_align_t));
                // Rounds up to the State's alignment: with size 5 and alignof 8, (5+7)/8*8 is 8.
                // The state goes at offset 8, and the size then grows by sizeof(State). Non-field
                // kinds keep offset 0 and have no State to read.
                stateSize_ = (stateSize_ + alignof(State) - 1) / alignof(State) * alignof(State);
                stateOffsets_[i] = stateSize_;
                stateSize_ += sizeof(State);
            }
        });
    }
}

FormModel::~FormModel() = default;

std::byte* FormModel::makeFieldStates() const {
    auto* states = static_cast<std::byte*>(sessionMemory::allocate(stateSize_));
    size_t made = 0;
    // made counts controls, not fields. The control that threw is not destroyed, and
    // destroyFieldState skips non-fields, so the unwinding destroys only the states that were
    // built.
    try {
        for (; made < desc_.controls.size(); ++made) {
            const ControlDescription& c = desc_.controls[made];
            ControlKinds::visit(c.kind, [&]<class C>() {
                if constexpr (C::isField) new (states + stateOffsets_[made]) typename C::State(c);
            });
        }
    } catch (...) {
        // The states made so far go again: a failed first change leaves the page as it was.
        while (made--) destroyFieldState(states, made);
        sessionMemory::deallocate(states, stateSize_);
        throw;
    }
    return states;
}

void FormModel::destroyFieldState(std::byte* states, size_t index) const noexcept {
    ControlKinds::visit(desc_.controls[index].kind, [&]<class C>() {
        if constexpr (C::isField) {
            using State = typename C::State;
            // The State was placement-new'd into raw bytes, so the pointer is laundered before its
            // destructor runs.
            std::launder(reinterpret_cast<State*>(states + stateOffsets_[index]))->~State();
        }
    });
}

void FormModel::releaseFieldStates(std::byte* states) const noexcept {
    // makeFieldStates built every field, so every field is destroyed.
    for (size_t i = 0; i < desc_.controls.size(); ++i) destroyFieldState(states, i);
    sessionMemory::deallocate(states, stateSize_);
}

// fieldStates_ stays null here, so every field of the new page reads as its description.
std::unique_ptr<TUniForm> FormModel::instantiate(TUniGUISession& session) const {
    std::unique_ptr<TUniForm> form = cls_.create();
    form->model_ = this;
    form->session_ = &session;
    form->caption_ = desc_.caption;
    for (const auto& [index, field] : fields_) field->bind(*form, controls_[index].get());
    return form;
}
