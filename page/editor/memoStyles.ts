// Keeps a memo's own <style> elements inside the memo. A style sheet in the
// page applies page-wide, and memo text can arrive from other devices, so
// every rule is rewritten to select only descendants of a box that wraps the
// rendered memo: `body`, `:root` or `.board-card` then match nothing outside.
// Names that CSS keeps page-wide (keyframes, font families) are renamed per
// memo; at-rules that cannot be confined (@import, @page, @property, ...) are
// dropped. The browser's own CSS parser reads the text, so what it cannot
// parse is dropped as it would be anyway.

/** The attribute of the box that a rendered memo's style rules are confined to. */
export const SCOPE_ATTRIBUTE = 'data-md-scope';

let renders = 0;

/**
 * Wraps the rendered memo in `body` in a scope box and confines its style
 * elements to that box; a memo without style elements is left as it is.
 * A scope attribute written in the memo itself is removed first, so no memo
 * can take in another memo's rules.
 */
export function confineMemoStyles(body: HTMLElement): void {
  for (const forged of body.querySelectorAll(`[${SCOPE_ATTRIBUTE}]`)) forged.removeAttribute(SCOPE_ATTRIBUTE);
  const styles = body.querySelectorAll('style');
  if (styles.length === 0) return;
  const scope = `memo-${++renders}`;
  const box = body.ownerDocument.createElement('div');
  box.setAttribute(SCOPE_ATTRIBUTE, scope);
  // The box draws nothing itself: the memo's blocks lay out as without it.
  box.setAttribute('style', 'display: contents');
  box.append(...body.childNodes);
  body.append(box);
  const scoped = scopeStyleSheets([...styles].map((style) => style.textContent ?? ''), scope);
  styles.forEach((style, i) => (style.textContent = scoped[i]!));
}

/**
 * The style sheets of one memo with every rule confined to descendants of the
 * box whose scope attribute is `scope`. Keyframes and fonts defined in one
 * sheet are renamed in the references of all of them.
 */
export function scopeStyleSheets(texts: string[], scope: string): string[] {
  const sheets = texts.map((css) => {
    const sheet = new CSSStyleSheet();
    try {
      sheet.replaceSync(css);
    } catch {
      // Text the parser gives up on confines nothing: it is dropped whole.
    }
    return sheet;
  });
  const names: Names = { scope, keyframes: new Map(), fonts: new Map() };
  for (const sheet of sheets) collectNames(sheet.cssRules, names);
  // The text goes back into a raw-text <style> element, where a "<" that the
  // parser unescaped (a "\3c /style>" in a string) would end the element.
  return sheets.map((sheet) => scopeRules(sheet.cssRules, names).join('\n').replace(/</g, '\\3c '));
}

interface Names {
  scope: string;
  /** Keyframes and font families that the memo defines, by name, with their names inside the memo's scope. */
  keyframes: Map<string, string>;
  fonts: Map<string, string>;
}

function collectNames(rules: CSSRuleList, names: Names): void {
  for (const rule of rules) {
    if (rule instanceof CSSKeyframesRule) names.keyframes.set(rule.name, `${names.scope}-${identTail(rule.name)}`);
    else if (rule instanceof CSSFontFaceRule) {
      const family = unquote(rule.style.getPropertyValue('font-family'));
      if (family) names.fonts.set(family, `${names.scope}-${family}`);
    } else if (rule instanceof CSSMediaRule || rule instanceof CSSSupportsRule) collectNames(rule.cssRules, names);
  }
}

function scopeRules(rules: CSSRuleList, names: Names): string[] {
  const out: string[] = [];
  for (const rule of rules) {
    if (rule instanceof CSSStyleRule) {
      const selectors = splitSelectorList(rule.selectorText).map((selector) => `[${SCOPE_ATTRIBUTE}="${names.scope}"] ${selector}`);
      out.push(`${selectors.join(', ')} { ${scopedDeclarations(rule.style, names)} }`);
    } else if (rule instanceof CSSMediaRule) {
      out.push(`@media ${rule.media.mediaText} {\n${scopeRules(rule.cssRules, names).join('\n')}\n}`);
    } else if (rule instanceof CSSSupportsRule) {
      out.push(`@supports ${rule.conditionText} {\n${scopeRules(rule.cssRules, names).join('\n')}\n}`);
    } else if (rule instanceof CSSKeyframesRule) {
      const frames = [...rule.cssRules].map((frame) => frame.cssText).join(' ');
      out.push(`@keyframes ${names.keyframes.get(rule.name)} { ${frames} }`);
    } else if (rule instanceof CSSFontFaceRule) {
      const family = unquote(rule.style.getPropertyValue('font-family'));
      if (!family) continue;
      const descriptors = [...rule.style].map((name) =>
        name === 'font-family' ? `font-family: ${quote(names.fonts.get(family)!)};` : `${name}: ${rule.style.getPropertyValue(name)};`,
      );
      out.push(`@font-face { ${descriptors.join(' ')} }`);
    }
    // Everything else is page-wide by nature (@import, @page, @property,
    // @counter-style, @namespace, @layer) and is left out.
  }
  return out;
}

/** The declarations of a rule with references to the memo's own keyframes and fonts renamed as their definitions are. */
function scopedDeclarations(style: CSSStyleDeclaration, names: Names): string {
  if (names.keyframes.size > 0) {
    const animations = style.getPropertyValue('animation-name');
    const renamed = renameList(animations, names.keyframes, (name) => name);
    if (renamed !== animations) style.setProperty('animation-name', renamed, style.getPropertyPriority('animation-name'));
  }
  if (names.fonts.size > 0) {
    const families = style.getPropertyValue('font-family');
    const renamed = renameList(families, names.fonts, quote);
    if (renamed !== families) style.setProperty('font-family', renamed, style.getPropertyPriority('font-family'));
  }
  return style.cssText;
}

/** A comma-separated list of names with those in `map` replaced (written by `write`); the list itself when none is. */
function renameList(list: string, map: Map<string, string>, write: (name: string) => string): string {
  if (!list) return list;
  let changed = false;
  const items = splitSelectorList(list).map((item) => {
    const renamed = map.get(unquote(item));
    if (renamed === undefined) return item;
    changed = true;
    return write(renamed);
  });
  return changed ? items.join(', ') : list;
}

/** Splits a list at its top-level commas: not those inside parentheses, brackets or strings. */
export function splitSelectorList(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoteChar = '';
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') i++;
    else if (quoteChar) {
      if (c === quoteChar) quoteChar = '';
    } else if (c === '"' || c === "'") quoteChar = c;
    else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts.filter((part) => part !== '');
}

function unquote(name: string): string {
  const text = name.trim();
  if (text.length >= 2 && (text[0] === '"' || text[0] === "'") && text.at(-1) === text[0]) return text.slice(1, -1).replace(/\\(.)/g, '$1');
  return text;
}

function quote(name: string): string {
  return `"${name.replace(/["\\]/g, '\\$&')}"`;
}

/** A keyframes name as the tail of an identifier: characters other than letters, digits, "-" and "_" escaped. */
function identTail(name: string): string {
  return [...name].map((c) => (/[\w\-\u0080-\uffff]/.test(c) ? c : `\\${c.codePointAt(0)!.toString(16)} `)).join('');
}
