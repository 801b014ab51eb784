#include "DemoPortal.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace zivazedo::demo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHtml = "text/html; charset=UTF-8";
// Prefix of the "-session" query value; whatever follows it is the session id looked up in
// sessions_.
constexpr const char* kSessionPrefix = "zivazedo:";
// Cap on the client-supplied base name in storedFileName, counted in bytes, so a UTF-8 name may be
// cut a little shorter to keep whole characters.
constexpr std::size_t kMaxBaseNameBytes = 200;

// User name to password, built once on first use; a function-local static initialises
// thread-safely even when handler threads race. The non-ASCII entry exercises credentials that
// need percent-encoding.
const std::map<std::string, std::string>& accounts() {
  static const std::map<std::string, std::string> table = {
      {"demo", "demo"}, {"demo2", "demo2"}, {"Jörg Müller", "ä&ö=ü #+%"}};
  return table;
}

// Replaces the five characters that are special in HTML text and quoted attribute values, byte by
// byte, so UTF-8 sequences pass through unchanged; for example a<b"c becomes a&lt;b&quot;c.
std::string htmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Wraps a body into a full page; the title is escaped here but body goes in verbatim, so every
// caller must escape any user-derived text it puts into body itself.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>" +
         htmlEscape(title) + "</title></head>\n<body>\n<h1>" + htmlEscape(title) + "</h1>\n" +
         body + "</body></html>\n";
}

// Sets status and an HTML page as the response; routes, the pre-routing check, the error handler
// and the exception handler all use it, so every answer has the same shape.
void answer(httplib::Response& res, int status, const std::string& title, const std::string& body) {
  res.status = status;
  res.set_content(page(title, body), kHtml);
}

// Request paths go to the console; control bytes and non-ASCII bytes are
// shown as \xNN so that a hostile path cannot rewrite the terminal.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Space (0x20) and the backslash are escaped too, so a logged field never contains a space and
    // a literal \xNN in a path can't pass for an escape: the path "/a b" logs as /a\x20b.
    if (c >= 0x21 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // Four visible characters plus the terminating NUL fit exactly, since an unsigned char never
      // needs more than two hex digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Returns 32 lowercase hex digits from four 32-bit draws, low nibble first; the mutex serialises
// use of the shared random_device. store() also uses it as the unique suffix of temporary files.
std::string randomSessionId() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> lock(mutex);
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = device();
    for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) id += kHex[bits & 0xf];
  }
  return id;
}

// Bytes of 0x80 and above are kept so UTF-8 names survive; slash, backslash, colon, control bytes
// and any ASCII punctuation not listed become '_' in storedFileName.
bool allowedInFileName(unsigned char c) {
  if (c >= 0x80) return true;  // part of a UTF-8 sequence
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view(" ._-+()[],@").find(static_cast<char>(c)) != std::string_view::npos;
}

// True when the request has no Content-Length or only copies of one plain
// decimal number of at most 18 digits (so it fits in 64 bits).
bool contentLengthReadable(const httplib::Request& req) {
  // The count and the first value are taken so that any later copy differing from it (for example
  // "10" and "12") is refused; with count 0 the loop is skipped and the request passes.
  const std::size_t count = req.get_header_value_count("Content-Length");
  const std::string first = req.get_header_value("Content-Length");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string value = req.get_header_value("Content-Length", i);
    if (value != first) return false;
  }
  // Eighteen digits cap the value at 999999999999999999, below 2^63, so it can't overflow 64 bits;
  // an empty value, a sign or a space is refused.
  return count == 0 || (!first.empty() && first.size() <= 18 &&
                        first.find_first_not_of("0123456789") == std::string::npos);
}

// One multipart part as the upload handler collects it.
struct Part {
  // name is the form field, fileName the client's filename (empty for a plain field), and content
  // collects the part's bytes.
  std::string name;
  std::string fileName;
  std::string content;
};

// The file name an upload is stored under: the field name, "-", and the last
// component of the client's path (which may hold anything) with every byte
// that could name another directory or disturb a terminal replaced by "_".
// Never empty, never "." or "..", at most 200 bytes of name.
std::string storedFileName(const std::string& field, const std::string& clientPath) {
  // Takes the last separator of either kind, so both "C:\x\a.pdf" and "/x/a.pdf" yield a.pdf.
  const std::size_t slash = clientPath.find_last_of("/\\");
  std::string base = slash == std::string::npos ? clientPath : clientPath.substr(slash + 1);
  for (char& c : base) {
    if (!allowedInFileName(static_cast<unsigned char>(c))) c = '_';
  }
  // Only names over 200 bytes are cut; base[cut] is then the first byte dropped, and it exists
  // because size is greater than cut.
  if (base.size() > kMaxBaseNameBytes) {
    std::size_t cut = kMaxBaseNameBytes;
    // Do not split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    // If the loop backs up all the way to 0 the name becomes empty, and the check below turns it
    // into "datei".
    base.resize(cut);
  }
  // Empty names and names made only of dots become "datei"; since '/' and '\' were already
  // replaced, the result names a file inside the session directory. Example: field u1 with client
  // path "../.." gives base "..", so the stored name is "u1-datei".
  if (base.find_first_not_of('.') == std::string::npos) base = "datei";
  return field + "-" + base;
}

}  // namespace

// Walks the arguments left to right; a repeated option overwrites the earlier value, and --port
// and --store must each appear at least once. Example: {"--port","0","--store","s"} gives port 0
// (pick a free one) and store s, while {"--port","x"} fails with the port message.
std::optional<PortalOptions> parseArguments(const std::vector<std::string>& args,
                                            std::string& error) {
  PortalOptions options;
  bool havePort = false;
  bool haveStore = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Anything that is not one of the four option names, including a stray value, ends parsing
    // with an error.
    if (name != "--port" && name != "--store" && name != "--version" && name != "--tls") {
      error = "unknown argument: " + name;
      return std::nullopt;
    }
    if (name == "--tls") {
      // --tls needs two more arguments: at i = n-2 only one follows, so i + 2 >= n refuses it.
      if (i + 2 >= args.size()) {
        error = "--tls needs a certificate file and a key file";
        return std::nullopt;
      }
      options.tlsCertificate = args[++i];
      options.tlsKey = args[++i];
      continue;
    }
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (name == "--port") {
      int port = -1;
      // from_chars must consume the whole value: "80x" stops early and "-1" parses but is below 0,
      // so both are refused; a number too large for int sets an error code.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        error = "--port needs a number from 0 to 65535, not: " + value;
        return std::nullopt;
      }
      options.port = port;
      havePort = true;
    } else if (name == "--store") {
      if (value.empty()) {
        error = "--store needs a directory";
        return std::nullopt;
      }
      options.store = value;
      haveStore = true;
    } else {
      // Only --version reaches this branch; its value is taken as given, even when empty.
      options.version = value;
    }
  }
  if (!havePort || !haveStore) {
    error = "usage: zivazedo-demo-portal --port N --store DIR [--version V] [--tls CERT KEY]";
    return std::nullopt;
  }
  return options;
}

// Owns the server, its listening thread and the session table; the state handlers share is guarded
// by sessionMutex_ or logMutex_, because the library may run handlers on several threads at once.
class DemoPortal::Impl {
 public:
  // makeServer reads options_, which is already filled because options_ is declared before
  // server_; routes are registered here, before start(), so no request meets a half-configured
  // server.
  explicit Impl(PortalOptions options)
      : options_(std::move(options)), server_(makeServer(options_)) {
    setUpRoutes();
  }

  // A second start while the thread exists is refused. The store is created first so that a bad
  // directory fails before any port is taken; is_directory also refuses a store path that exists
  // but is not a directory.
  int start() {
    if (thread_.joinable()) throw std::runtime_error("demo portal already started");
    std::error_code ec;
    fs::create_directories(options_.store, ec);
    if (ec || !fs::is_directory(options_.store)) {
      throw std::runtime_error("cannot create the store " + options_.store.string());
    }
    int port = options_.port;
    // Port 0 lets the system pick: bind_to_any_port returns the chosen port or a value of 0 or
    // less, while bind_to_port only reports success, so its failure is mapped to -1.
    if (port == 0) {
      port = server_->bind_to_any_port("127.0.0.1");
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
      port = -1;
    }
    if (port <= 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    }
    // Reset before the thread starts, so a true left from a previous run can't end the wait below
    // early.
    listenEnded_ = false;
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      // Set once listening ends, even right after a failure, so the wait loop below can't spin
      // forever on a server that never runs.
      listenEnded_ = true;
    });
    // stop() only takes effect once the accept loop runs, so wait for it.
    while (!server_->is_running() && !listenEnded_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
  }

  // Does nothing when never started or already stopped, since a joined thread is no longer
  // joinable; join waits for the accept loop to return.
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

 private:
  void setUpRoutes() {
    // Address reuse only: with the library's default port sharing, a second
    // portal on a busy port would start and take every other connection.
    server_->set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Bodies over kMaxBodyBytes are refused by the library; upload() and the error handler below
    // expect status 413 for them and word the page.
    server_->set_payload_max_length(kMaxBodyBytes);
    // The upload client announces keep-alive on HTTP/1.0 but never reuses
    // a connection: answer one request per connection and say so.
    server_->set_keep_alive_max_count(1);
    // Thirty seconds for each read and write, so a stalled client does not hold a worker
    // indefinitely.
    server_->set_read_timeout(30);
    server_->set_write_timeout(30);

    // The upload client always sends one plain Content-Length. A chunked body
    // could grow past the size limit unseen, and an unreadable or doubled
    // length leaves the body's end unclear: both are refused before any of
    // the body is read.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      // Any Transfer-Encoding header, chunked or not, gets 411; returning Handled skips routing,
      // so no route reads the body.
      if (req.has_header("Transfer-Encoding")) {
        answer(res, 411, "Länge erforderlich",
               "<p>Die Anfrage muss ihre Länge im Kopf angeben.</p>\n");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!contentLengthReadable(req)) {
        answer(res, 400, "Fehlerhafte Anfrage", "<p>Die Längenangabe ist ungültig.</p>\n");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Unhandled lets routing go on to the routes registered below.
      return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
      answer(res, 200, "Zivazedo Bewerberportal (Demo)",
             "<p>Willkommen beim Demo-Portal für Bewerberinnen und Bewerber.</p>\n"
             "<p><a href=\"/bewerber/anmeldung\">Jetzt registrieren</a></p>\n");
    });
    server_->Get("/bewerber/anmeldung", [](const httplib::Request&, httplib::Response& res) {
      answer(res, 200, "Registrierung für Bewerber",
             "<p>Im Demo-Portal ist keine Registrierung möglich. Bitte melden Sie sich mit "
             "dem Benutzernamen „demo“ und dem Passwort „demo“ an.</p>\n");
    });
    server_->Get("/upload/login_send.lasso",
                 [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
    server_->Get(
        "/bewerber/upload_konto.lasso",
        [this](const httplib::Request& req, httplib::Response& res) { account(req, res); });
    // Registered with a ContentReader, so the body is not read before upload() runs and upload()
    // decides how to consume it.
    server_->Post("/upload/upload_send.lasso",
                  [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { upload(req, res, reader); });
    // The configured version sits in the value of the "version" input of the page's first form,
    // escaped because it comes from the command line.
    server_->Get("/toolbar/version.html", [this](const httplib::Request&, httplib::Response& res) {
      answer(res, 200, "Aktuelle Version",
             "<form action=\"/toolbar/zivazedo-filemanager.zip\" method=\"get\">\n"
             "<p>Die neueste Version des Zivazedo-Filemanagers ist <input name=\"version\" "
             "value=\"" +
                 htmlEscape(options_.version) + "\" readonly>.</p>\n</form>\n");
    });
    server_->Get("/toolbar/zivazedo-filemanager.zip",
                 [](const httplib::Request&, httplib::Response& res) {
                   // An empty ZIP archive: just the end-of-central-directory record.
                   static const std::string kEmptyZip("PK\x05\x06" + std::string(18, '\0'));
                   res.set_content(kEmptyZip, "application/zip");
                 });

    // Runs for error statuses; a handler that already wrote a page keeps it, so only the library's
    // own bodiless answers, such as an unknown path's 404 or a too-large body's 413, get a page
    // here.
    server_->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&,
                                                                       httplib::Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      switch (res.status) {
        case 404:
          answer(res, 404, "Seite nicht gefunden",
                 "<p>Die angeforderte Seite gibt es nicht.</p>\n");
          break;
        case 413:
          answer(res, 413, "Anfrage zu groß",
                 "<p>Die gesendeten Daten sind größer als 6.000.000 Bytes.</p>\n");
          break;
        default:
          answer(res, res.status, "Fehler", "<p>Die Anfrage konnte nicht bearbeitet werden.</p>\n");
      }
      return httplib::Server::HandlerResponse::Handled;
    }));
    // An exception thrown by any handler becomes a generic 500 page; the exception itself is
    // dropped.
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                      std::exception_ptr) {
      answer(res, 500, "Interner Fehler", "<p>Die Anfrage konnte nicht bearbeitet werden.</p>\n");
    });
    // Called after each request; the mutex keeps lines from different worker threads from
    // interleaving, and printable() escapes method and path before they reach the terminal.
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      if (options_.log == nullptr) return;
      std::lock_guard<std::mutex> lock(logMutex_);
      *options_.log << printable(req.method) << ' ' << printable(req.path) << ' ' << res.status
                    << std::endl;
    });
  }

  // Looks the nickname up exactly as decoded from the query; an unknown name, a missing pw
  // parameter and a wrong password all get the same failure page with status 200. Only on success
  // is a session stored and its id placed in a hidden sid field.
  void login(const httplib::Request& req, httplib::Response& res) {
    const auto account = accounts().find(req.get_param_value("nickname"));
    if (account == accounts().end() || !req.has_param("pw") ||
        account->second != req.get_param_value("pw")) {
      answer(res, 200, "Anmeldung fehlgeschlagen",
             "<p>Benutzername oder Passwort ist falsch.</p>\n");
      return;
    }
    // A fresh id per login, so logging in twice gives two valid sessions for the same user.
    const std::string id = randomSessionId();
    {
      std::lock_guard<std::mutex> lock(sessionMutex_);
      sessions_[id] = account->first;
    }
    // The id is plain hex and needs no escaping; the user name is escaped.
    answer(res, 200, "Anmeldung erfolgreich",
           "<form action=\"/bewerber/upload_konto.lasso\" method=\"get\">\n"
           "<input type=\"hidden\" name=\"sid\" value=\"" +
               id + "\">\n</form>\n<p>Willkommen, " + htmlEscape(account->first) +
               "! Sie sind angemeldet.</p>\n");
  }

  // The user of the session named by "-session=zivazedo:ID", if it is known.
  std::optional<std::string> sessionUser(const httplib::Request& req, std::string& id) {
    // The value must start with kSessionPrefix: "zivazedo:abc" gives id "abc". id is written
    // before the lookup, so callers may use it only when a user comes back.
    const std::string selector = req.get_param_value("-session");
    if (selector.rfind(kSessionPrefix, 0) != 0) return std::nullopt;
    id = selector.substr(std::char_traits<char>::length(kSessionPrefix));
    std::lock_guard<std::mutex> lock(sessionMutex_);
    const auto found = sessions_.find(id);
    // The table only holds ids made by randomSessionId, so a returned id is always 32 hex digits
    // and names one directory directly under the store.
    if (found == sessions_.end()) return std::nullopt;
    return found->second;
  }

  // An unknown session gets a 200 page asking for a new login rather than an error status.
  void account(const httplib::Request& req, httplib::Response& res) {
    std::string id;
    const auto user = sessionUser(req, id);
    if (!user) {
      answer(
          res, 200, "Sitzung ungültig",
          "<p>Ihre Sitzung ist ungültig oder abgelaufen. Bitte melden Sie sich erneut an.</p>\n");
      return;
    }
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    // With an error code the iterator doesn't throw: a session that hasn't uploaded yet has no
    // directory, ec is set, and the page says no documents were uploaded.
    for (fs::directory_iterator it(options_.store / id, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code sizeError;
      // A file whose size can't be read, for example one removed in between, is left out instead
      // of failing the page.
      const auto size = it->file_size(sizeError);
      // Files still being written start with ".".
      if (name.empty() || name[0] == '.' || sizeError) continue;
      files.emplace_back(name, size);
    }
    // Sorted by name, then size, so the listing order is stable and u1- files come before u2-
    // files.
    std::sort(files.begin(), files.end());
    std::string body = "<p>Angemeldet als " + htmlEscape(*user) + ".</p>\n";
    if (files.empty()) {
      body += "<p>Sie haben noch keine Dokumente hochgeladen.</p>\n";
    } else {
      body += "<table>\n<tr><th>Datei</th><th>Größe (Bytes)</th></tr>\n";
      for (const auto& [name, size] : files) {
        body += "<tr><td>" + htmlEscape(name) + "</td><td>" + std::to_string(size) + "</td></tr>\n";
      }
      body += "</table>\n";
    }
    answer(res, 200, "Konto-Informationen", body);
  }

  void upload(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
    // The body is read whole before anything is decided, so that every
    // refusal reaches a client that sends its body before it reads.
    std::vector<Part> parts;
    bool wellFormed = false;
    // Only a multipart body is parsed: the first callback starts a part for each header, and the
    // second appends bytes to the latest part.
    if (req.is_multipart_form_data()) {
      wellFormed = reader(
          [&](const httplib::MultipartFormData& header) {
            // A third part makes the reader stop with false, so wellFormed ends false and the
            // request gets 400 below.
            if (parts.size() == 2) return false;  // more parts than an upload has
            parts.push_back({header.name, header.filename, {}});
            return true;
          },
          [&](const char* data, std::size_t length) {
            // Data before any part header is refused the same way.
            if (parts.empty()) return false;
            parts.back().content.append(data, length);
            return true;
          });
    } else {
      // Other bodies are read and dropped so the answer follows the whole body; wellFormed stays
      // false, which leads to 400.
      reader([](const char*, std::size_t) { return true; });
    }
    // The body exceeded kMaxBodyBytes; nothing is written here, so the error handler supplies the
    // page.
    if (res.status == 413) return;  // the error handler words the refusal

    std::string id;
    // The session is checked after reading, so a bad session gets 403 even when the body is
    // malformed too.
    if (!sessionUser(req, id)) {
      answer(res, 403, "Zugriff verweigert", "<p>Ihre Sitzung ist ungültig.</p>\n");
      return;
    }
    // Exactly two parts in this order: a "_session" field without a file name holding the fixed
    // text, then a file part named u1 or u2 with a non-empty file name. Example: those two with u2
    // and "cv.pdf" store the bytes as u2-cv.pdf.
    const bool layoutOk = wellFormed && parts.size() == 2 && parts[0].name == "_session" &&
                          parts[0].fileName.empty() && parts[0].content == "fnnkr" &&
                          (parts[1].name == "u1" || parts[1].name == "u2") &&
                          !parts[1].fileName.empty();
    if (!layoutOk) {
      answer(res, 400, "Fehlerhafte Anfrage",
             "<p>Die gesendeten Daten sind kein gültiger Dokumenten-Upload.</p>\n");
      return;
    }
    // The same field and file name in one session replace the earlier upload.
    if (!store(id, storedFileName(parts[1].name, parts[1].fileName), parts[1].content)) {
      answer(res, 500, "Speichern fehlgeschlagen",
             "<p>Das Dokument konnte nicht gespeichert werden.</p>\n");
      return;
    }
    answer(res, 200, "Upload erfolgreich", "<p>Das Dokument wurde gespeichert.</p>\n");
  }

  // Writes to a hidden file first and renames it, so the account page never
  // lists a half-written document and a failed write leaves the old one.
  bool store(const std::string& id, const std::string& name, const std::string& bytes) {
    const fs::path directory = options_.store / id;
    std::error_code ec;
    // The session directory is created on its first upload.
    fs::create_directories(directory, ec);
    if (ec) return false;
    // The leading "." makes the account page skip the file, and the random suffix keeps concurrent
    // uploads of the same name apart.
    const fs::path temporary = directory / ("." + name + "." + randomSessionId());
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      // close() flushes, so checking the stream after it catches both write and flush failures,
      // such as a full disk.
      if (!out) {
        fs::remove(temporary, ec);
        return false;
      }
    }
    // rename replaces an existing file of the same name in one step.
    fs::rename(temporary, directory / name, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
    return true;
  }

  // Plain HTTP, or TLS with the certificate and key of the options.
  static std::unique_ptr<httplib::Server> makeServer(const PortalOptions& options) {
    // Only the certificate path decides; parseArguments always sets both paths together.
    if (options.tlsCertificate.empty()) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(options.tlsCertificate.c_str(),
                                                       options.tlsKey.c_str());
    // is_valid is false when the certificate or key can't be loaded; the constructor then throws
    // before any route is set.
    if (!server->is_valid()) {
      throw std::runtime_error("cannot use the certificate " + options.tlsCertificate.string() +
                               " with the key " + options.tlsKey.string());
    }
    return server;
  }

  PortalOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  // Written by the listen thread and polled by start(), hence atomic.
  std::atomic<bool> listenEnded_{false};
  // Guards sessions_, which login, account and upload read or write from worker threads.
  std::mutex sessionMutex_;
  std::map<std::string, std::string> sessions_;  // session id -> user name
  std::mutex logMutex_;
};

DemoPortal::DemoPortal(PortalOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stops and joins before impl_ is destroyed, so the listen thread never outlives the server it
// uses.
DemoPortal::~DemoPortal() { stop(); }

int DemoPortal::start() { return impl_->start(); }

void DemoPortal::stop() { impl_->stop(); }

}  // namespace zivazedo::demo
