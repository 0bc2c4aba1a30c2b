/*
 * Builds the exact text of the stored message page templates, for byte-for-byte comparison with
 * the server's answers. The text is a fixed list of lines joined with CR LF. Exception and
 * InvalidSession give identical text, and Terminate differs from them in two lines. messagePage
 * takes that text and puts the given markup in place of its single marker.
 */
#pragma once
// The three stored message page templates as they must come out, line by line: 35 lines, each
// ended by CR LF, the leading tabs and blanks written out.
#include <string>
#include <vector>

namespace expected {

// Only Terminate changes the text; the other two values produce the same bytes.
enum class Template { Exception, InvalidSession, Terminate };

inline std::string templateText(Template t) {
    // Terminate's title has no blank before the name, and its heading has no blank before the
    // closing tag; the other two keep those blanks, and the comparison is exact, so each blank
    // matters.
    const bool terminate = t == Template::Terminate;
    const std::string tab = "\t";
    // sp(8) gives eight blanks and tabs(2) two tabs; a line such as tabs(3) + sp(12) mixes both,
    // exactly as the stored line does.
    auto sp = [](int n) { return std::string(static_cast<size_t>(n), ' '); };
    auto tabs = [](int n) { return std::string(static_cast<size_t>(n), '\t'); };
    const std::vector<std::string> lines = {
        "",
        terminate ? "<html><head><title>tolvenar.com</title>" : "<html><head><title> tolvenar.com</title>",
        sp(8) + "<meta charset=\"utf-8\">",
        tabs(2) + "<meta http-equiv=\"refresh\" content=\"15;url=http://www.tolvenar.com\">",
        "",
        sp(8) + "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        sp(8) +
            "<script type=\"text/javascript\" src=\"https://cdnjs.cloudflare.com/ajax/libs/jquery/2.0.3/jquery.min.js\""
            " integrity=\"sha384-ECTndYny330R2jlSXBiZkdXzAVi0Z/iDXJTwV6cp39HECmalqg6+b2sFZFf/Y2m6\" "
            "crossorigin=\"anonymous\"></script>",
        sp(8) + "<script type=\"text/javascript\" "
                "src=\"https://maxcdn.bootstrapcdn.com/bootstrap/3.3.4/js/bootstrap.min.js\""
                " integrity=\"sha384-V77uvFToejgai7U11Acao1D9hSrQKaE84nHcMJL2NGwyejiDzHD8DJDxY5cLEANZ\" "
                "crossorigin=\"anonymous\"></script>",
        sp(8) + "<link href=\"https://cdnjs.cloudflare.com/ajax/libs/font-awesome/4.3.0/css/font-awesome.min.css\" "
                "rel=\"stylesheet\" type=\"text/css\">",
        sp(8) + "<link href=\"https://thomaspark.github.io/bootswatch/default/bootstrap.css\" rel=\"stylesheet\" "
                "type=\"text/css\">",
        sp(4) + "</head>",
        tab + "<body >",
        tab,
        sp(8) + "<div class=\"cover\">",
        sp(12),
        sp(12) + "<div class=\"cover-image\" style=\"background-image : "
                 "url('https://www.tolvenar.com/images/win7.jpg')\"></div>",
        sp(12) + "<div class=\"container\">",
        sp(16) + "<div class=\"row\">",
        sp(20) + "<div class=\"col-md-12 text-center\">",
        sp(24) + (terminate ? "<h1 class=\"text-inverse\">MEU APP</h1>" : "<h1 class=\"text-inverse\">MEU APP </h1>"),
        tabs(6) + "<h3 class=\"text-inverse\">[###message###]</h3>",
        tabs(3) + sp(12) + "<p class=\"text-inverse\">Configure no servermodule a mensagem acima.</p>",
        tabs(6) + "<p class=\"text-inverse\">Exemplo temporizado em 15 sgundos</p>",
        sp(24) + "<br>",
        sp(24) + "<br>",
        sp(24) + "<a class=\"btn btn-danger btn-lg\" href=\"\">Abrir novamente o Meu APP</a><br><br><br><br>",
        tabs(6) + "<a class=\"btn btn-info btn-lg\" href=\"http://www.ombrevale.com\">Ir para ombrevale.com</a>",
        sp(20) + "</div>",
        sp(16) + "</div>",
        sp(12) + "</div>",
        sp(8) + "</div>",
        "</body>",
        "",
        "",
        "</html>",
    };
    std::string text;
    // Empty entries get CR LF too, so the text starts with CR LF and ends with "</html>" CR LF; an
    // LF-only ending anywhere would make every comparison fail.
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// The template with its one placeholder filled.
inline std::string messagePage(Template t, const std::string& htmlMessage) {
    // The template is built fresh for each call, so filling one page leaves the next call's text
    // unchanged.
    std::string page = templateText(t);
    const std::string marker = "[###message###]";
    // The template holds the marker exactly once, in the h3 line, so find never yields npos here;
    // the message goes in as given, with no escaping.
    page.replace(page.find(marker), marker.size(), htmlMessage);
    return page;
}

} // namespace expected
