// What every page does at start, whatever window it is: no native context
// menu, no autocorrection in inputs, the platform classes, no legacy local
// storage, and for the main window the keyboard guards. This shell runs the
// Windows branches of the platform rules (Control as the command modifier).
//
//   suppressContextMenu(window);
//   installKeyboardGuards(window, { back, forward });
import type { WindowKind } from './page';

export function suppressContextMenu(win: Window): void {
  win.addEventListener('contextmenu', (ev) => ev.preventDefault(), { capture: true });
}

const INPUT_ATTRIBUTES: [string, string][] = [
  ['autocorrect', 'off'],
  ['autocapitalize', 'off'],
  ['spellcheck', 'false'],
];

function quietInput(input: Element): void {
  for (const [name, value] of INPUT_ATTRIBUTES) {
    if (!input.hasAttribute(name)) input.setAttribute(name, value);
  }
}

function quietInputsIn(node: Node): void {
  if (!(node instanceof Element)) return;
  if (node.tagName === 'INPUT') quietInput(node);
  node.querySelectorAll('input').forEach(quietInput);
}

/** Turns autocorrection off in every input, now and added later; an input's own attribute wins. */
export function quietInputs(doc: Document): MutationObserver {
  doc.querySelectorAll('input').forEach(quietInput);
  const observer = new MutationObserver((records) => {
    for (const record of records) record.addedNodes.forEach(quietInputsIn);
  });
  observer.observe(doc.documentElement, { childList: true, subtree: true });
  return observer;
}

export function loadSerifItalic(doc: Document): void {
  try {
    void doc.fonts?.load('italic 600 1em "Source Serif 4"').catch(() => {});
  } catch {
    // Font loading is a nicety.
  }
}

export function applyPlatformClasses(doc: Document, kind: WindowKind): void {
  doc.documentElement.classList.add('platform-windows');
  if (kind === 'agent') doc.documentElement.classList.add('window-agent');
}

export const LEGACY_LAUNCH_CACHE = 'vorma.launchCache';

export function removeLegacyLaunchCache(storage: () => Storage): void {
  try {
    storage().removeItem(LEGACY_LAUNCH_CACHE);
  } catch {
    // Storage may be unavailable; there is nothing to clean then.
  }
}

/** The transparent windows (cards, dictation, assistant, ear) show only their content. */
export function applyTransparentPage(doc: Document, root: HTMLElement | null): void {
  const { documentElement: html, body } = doc;
  body.classList.remove('bg-base');
  for (const el of [html, body]) {
    el.style.background = 'transparent';
    el.style.height = '100vh';
    el.style.overflow = 'hidden';
  }
  if (root) {
    root.style.width = '100%';
    root.style.height = '100%';
    root.style.overflow = 'hidden';
  }
}

export interface HistoryMoves {
  back(): void;
  forward(): void;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable;
}

/** Whether the main window swallows the key; "[" and "]" move in the navigation history. */
export function guardKey(ev: KeyboardEvent, moves: HistoryMoves): boolean {
  if (ev.key === 'F5') return true;
  if (!ev.ctrlKey) return false;
  switch (ev.key) {
    case 'a':
    case 'A':
      return !isEditable(ev.target);
    case '=':
    case '+':
    case '-':
    case '0':
    case 'r':
    case 'R':
      return true;
    case '[':
      moves.back();
      return true;
    case ']':
      moves.forward();
      return true;
    default:
      return false;
  }
}

export function installKeyboardGuards(win: Window, moves: HistoryMoves): void {
  win.addEventListener(
    'keydown',
    (ev) => {
      if (guardKey(ev, moves)) ev.preventDefault();
    },
    { capture: true },
  );
}

export function applyTheme(doc: Document, theme: unknown): void {
  doc.documentElement.classList.toggle('dark', theme === 'dark');
}

/** The root font size for an interface scale in percent. */
export function rootFontSize(scalePercent: number): string {
  return `${(16 * scalePercent) / 100}px`;
}
