// Page script: links with target "_blank" to web, mail and phone addresses open in the
// default browser instead of the web view.
#pragma once

namespace qv {

inline constexpr const char* kOpenLinksScript = R"JS(
(function () {
  function onClick(event) {
    var el = event.target;
    while (el && el.nodeType === 1 && el.tagName !== 'A') el = el.parentElement;
    if (!el || el.nodeType !== 1 || el.tagName !== 'A') return;
    var href = el.getAttribute('href') || '';
    var external = /^(https?:\/\/|mailto:|tel:)/.test(href);
    if (href !== '' && external && el.target === '_blank') {
      event.preventDefault();
      window.__QV__.openUrl(href);
    }
  }
  function attach() { document.body.addEventListener('click', onClick); }
  if (document.readyState === 'interactive' || document.readyState === 'complete') attach();
  else document.addEventListener('DOMContentLoaded', attach);
})();
)JS";

}  // namespace qv
