/**
 * Makes the children of `target` those of the markup, keeping every node that stays the same:
 * when a text grows at its end, as a streamed answer does, only what changed is laid out again.
 */
export function patchHtml(target: Element, html: string): void {
  const template = document.createElement('template');
  template.innerHTML = html;
  patchChildren(target, template.content);
}

function sameElement(a: Node, b: Node): boolean {
  if (!(a instanceof Element) || !(b instanceof Element) || a.tagName !== b.tagName) return false;
  if (a.attributes.length !== b.attributes.length) return false;
  for (const attr of Array.from(b.attributes)) {
    if (a.getAttribute(attr.name) !== attr.value) return false;
  }
  return true;
}

function patchChildren(target: Node, source: Node): void {
  const next = Array.from(source.childNodes);
  let kept = 0;
  for (; kept < next.length; kept++) {
    const current = target.childNodes[kept];
    const wanted = next[kept];
    if (!current) break;
    if (current.isEqualNode(wanted)) continue;
    if (current.nodeType === Node.TEXT_NODE && wanted.nodeType === Node.TEXT_NODE) {
      (current as Text).data = (wanted as Text).data;
    } else if (sameElement(current, wanted)) {
      patchChildren(current, wanted);
    } else {
      break;
    }
  }
  while (target.childNodes.length > kept) target.lastChild!.remove();
  for (const node of next.slice(kept)) target.appendChild(node);
}
