// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { hotkeyLabel } from './hotkeyLabel';

describe('hotkey labels', () => {
  it.each([
    ['CommandOrControl+Shift+D', 'Ctrl+Shift+D'],
    ['Command+Space', 'Super+Space'],
    ['Control+Alt+R', 'Ctrl+Alt+R'],
    ['Fn', 'fn'],
    ['CommandOrControl+Command+Control+K', 'Ctrl+Super+Ctrl+K'],
    // Each word at its first occurrence only.
    ['Control+Control+K', 'Ctrl+Control+K'],
    ['Fn+Fn', 'fn+Fn'],
    ['Shift+F5', 'Shift+F5'],
  ])('elsewhere %s shows as %s', (stored, shown) => {
    expect(hotkeyLabel(stored, false)).toBe(shown);
  });

  it.each([
    ['CommandOrControl+Shift+D', '⌘⇧D'],
    ['Command+Space', '⌘Space'],
    ['Control+Alt+R', '⌃⌥R'],
    ['Fn', 'fn'],
    ['Shift+Shift+A', '⇧ShiftA'],
  ])('on macOS %s shows as %s', (stored, shown) => {
    expect(hotkeyLabel(stored, true)).toBe(shown);
  });
});
