#include "PostTool.h"

#include "CookieStore.h"
#include "HttpClient.h"
#include "MultiPartFormData.h"

#include <exception>
#include <memory>

namespace zivazedo {

int RunPost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3 || args.size() % 2 == 0) {
    err << "usage: zivazedo-post URL FIELD FILE [FIELD FILE ...]\n";
    return 1;
  }
  const std::string& url = args[0];
  TIdHTTP http;
  http.SetCookieHook(std::make_shared<TIdCookieManager>());
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string& field = args[i];
    const std::string& path = args[i + 1];
    try {
      // One body at a time: it is freed before the next file is read.
      const std::unique_ptr<TMultiPartFormDataStream> body = BuildUploadBody(field, path);
      http.Request.ContentType = body->ContentTypeValue();
      out << http.PostBody(url, *body);
      out.flush();
    } catch (const EIdHTTPProtocolException& error) {
      err << "zivazedo-post: " << field << " " << path << ": refused with \"" << error.StatusLine()
          << "\"\n";
      return 1;
    } catch (const std::exception& error) {
      err << "zivazedo-post: " << field << " " << path << ": " << error.what() << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace zivazedo
