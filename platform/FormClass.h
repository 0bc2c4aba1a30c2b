#pragma once
// A form class reference: how to make an instance, where its stored description is, and the
// class's published names (event handlers and control fields) that the description binds by name.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TObject;
class TComponent;
class TUniForm;
class TUniControl;
class TUniStrings;

using NotifyThunk = std::function<void(TUniForm&, TObject*)>;
using AjaxThunk = std::function<void(TUniForm&, TComponent*, const std::string&, TUniStrings*)>;

struct FormClass {
    std::string_view name;
    std::string_view description; // path of the embedded description
    bool loginForm = false;
    bool mobileForm = false;
    std::function<std::unique_ptr<TUniForm>()> create;

    struct Handler {
        std::string_view name;
        NotifyThunk notify; // a TNotifyEvent handler (Sender)
        AjaxThunk ajax;     // an Ajax event handler (Sender, EventName, Params)
    };
    struct Field {
        std::string_view name;
        std::string_view kind;
        std::function<void(TUniForm&, TUniControl*)> bind;
    };
    std::vector<Handler> handlers;
    std::vector<Field> fields;
};

// Builds the class reference of the form type F from its published names:
//   publish<TMainForm>("TMainForm", "page/MainForm.json")
//       .method("btnInfoClick", &TMainForm::btnInfoClick)
//       .field("btnInfo", &TMainForm::btnInfo)
template <class F> class publish {
public:
    publish(std::string_view name, std::string_view description) {
        c_.name = name;
        c_.description = description;
        c_.create = [] { return std::unique_ptr<TUniForm>(new F()); };
    }

    publish& method(std::string_view name, void (F::*m)(TObject*)) {
        c_.handlers.push_back({name, [m](TUniForm& f, TObject* s) { (static_cast<F&>(f).*m)(s); }, {}});
        return *this;
    }
    publish& method(std::string_view name, void (F::*m)(TComponent*, const std::string&, TUniStrings*)) {
        c_.handlers.push_back({name, {}, [m](TUniForm& f, TComponent* s, const std::string& e, TUniStrings* p) {
                                   (static_cast<F&>(f).*m)(s, e, p);
                               }});
        return *this;
    }
    template <class C> publish& field(std::string_view name, C* F::*m) {
        c_.fields.push_back(
            {name, C::kindName, [m](TUniForm& f, TUniControl* ctl) { static_cast<F&>(f).*m = static_cast<C*>(ctl); }});
        return *this;
    }

    operator FormClass() { return std::move(c_); }

private:
    FormClass c_;
};
