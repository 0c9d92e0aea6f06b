/*
 * Answers WebKit requests for the app's URI scheme from an asset resolver. WebKit calls serve()
 * with the resolver's address for each request; serve() checks the host, looks up the path and
 * finishes the request exactly once, with the asset or through fail().
 */
#include "platform/desktop/scheme.hpp"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/desktop/gobject_ptr.hpp"

namespace qv::platform::desktop {

namespace {

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetResolver*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr),
                                                       g_uri_unref);
  if (!parsed) return fail(request, fmt::format("invalid address {}", uri));
  const char* host = g_uri_get_host(parsed.get());
  std::string host_name = host != nullptr ? host : "";
  // Percent-decoded and without the query: "/a%20b.js?v=1" is looked up as "/a b.js".
  std::string path = g_uri_get_path(parsed.get());
  if (host_name != "app") return fail(request, fmt::format("unknown host in {}", uri));
  // An address that ends after the host has an empty path and is looked up as "/".
  if (path.empty()) path.push_back('/');

  auto asset = assets ? assets(path) : std::nullopt;
  if (!asset) return fail(request, fmt::format("{} not found", path));
  auto size = asset->body.size();
  // Copies the body, because WebKit may read the stream after asset is gone.
  GBytesPtr bytes(g_bytes_new(asset->body.data(), size));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Keeps only the address of assets, so the resolver must outlive the context's use of the scheme.
void register_app_scheme(WebKitWebContext* context, const AssetResolver& assets) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve,
                                         const_cast<AssetResolver*>(&assets), nullptr);
}

}  // namespace qv::platform::desktop
