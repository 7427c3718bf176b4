// How a key press becomes an accelerator, named from the physical key so the
// keyboard layout does not change what is stored, and how a stored
// accelerator is shown on Linux.
//
//   const key = keyNameFromCode(e.code);            // 'KeyK' -> 'K'
//   acceleratorOf({ ctrl: true, shift: true }, 'K'); // 'Control+Shift+K'
//   displayParts('CommandOrControl+Shift+K');        // ['Ctrl', 'Shift', 'K']

const KEPT = new Set([
  'Space',
  'Enter',
  'Tab',
  'Backspace',
  'Delete',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'Insert',
  'Backquote',
  'Backslash',
  'BracketLeft',
  'BracketRight',
  'Comma',
  'Equal',
  'Minus',
  'Period',
  'Quote',
  'Semicolon',
  'Slash',
]);

const RENAMED: Readonly<Record<string, string>> = {
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  NumpadAdd: 'NumAdd',
  NumpadSubtract: 'NumSub',
  NumpadMultiply: 'NumMult',
  NumpadDivide: 'NumDiv',
  NumpadDecimal: 'NumDec',
  NumpadEqual: 'NumEq',
  NumpadEnter: 'Enter',
};

const MODIFIER_CODES = new Set([
  'ShiftLeft',
  'ShiftRight',
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'MetaLeft',
  'MetaRight',
  // Older engines report the Super keys under these names.
  'OSLeft',
  'OSRight',
]);

/** Whether the physical key is a modifier pressed alone (which capture ignores). */
export function isModifierCode(code: string): boolean {
  return MODIFIER_CODES.has(code);
}

/** The accelerator's key name for a physical key code, or null for a key that cannot be a shortcut. */
export function keyNameFromCode(code: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^Numpad[0-9]$/.test(code)) return `Num${code.slice(6)}`;
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (KEPT.has(code)) return code;
  return RENAMED[code] ?? null;
}

export interface HeldModifiers {
  meta?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

/** The held modifiers in the fixed order Command, Control, Alt, Shift, then the key, joined with "+". */
export function acceleratorOf(held: HeldModifiers, key: string): string {
  const parts: string[] = [];
  if (held.meta) parts.push('Command');
  if (held.ctrl) parts.push('Control');
  if (held.alt) parts.push('Alt');
  if (held.shift) parts.push('Shift');
  parts.push(key);
  return parts.join('+');
}

const SHOWN: Readonly<Record<string, string>> = {
  CommandOrControl: 'Ctrl',
  Control: 'Ctrl',
  // The Meta key is the Super key on a Linux desktop.
  Command: 'Super',
};

/** The accelerator's parts as the key caps show them. */
export function displayParts(accelerator: string): string[] {
  return accelerator.split('+').map((part) => SHOWN[part] ?? part);
}
