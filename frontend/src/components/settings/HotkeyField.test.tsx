import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flush, meetingPage, refusal, type Answers } from '../../views/meeting/testing/meetingPage';
import { HotkeyField } from './HotkeyField';
import { hotkeyConflicts, type HotkeyAction } from './hotkeys';

afterEach(cleanup);

const SETTINGS = { hotkey: 'Control+Shift+R', dictationHotkey: 'Alt+D', screenshotHotkey: null, agentStopHotkey: null };
const CONTROLS: Answers = { hotkey_pause: null, hotkey_resume: null, hotkey_status: {} };

async function drawField(action: HotkeyAction, value: string | null, answers: Answers = CONTROLS) {
  const page = meetingPage(answers);
  const onChange = vi.fn();
  const result = page.render(<HotkeyField action={action} value={value} onChange={onChange} conflicts={hotkeyConflicts(SETTINGS, action)} />);
  await act(flush);
  const field = screen.getByTestId(`hotkey-field-${action}`);
  return { page, onChange, field, result };
}

const press = (field: HTMLElement, code: string, mods: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; metaKey?: boolean; key?: string } = {}) =>
  fireEvent.keyDown(field, { code, key: mods.key ?? code, ...mods });

describe('HotkeyField capture', () => {
  it('pauses the global shortcuts while focused and resumes on blur', async () => {
    const { page, field } = await drawField('recording', 'Control+Shift+R');
    fireEvent.focus(field);
    expect(field.textContent).toBe('Press a combo…');
    expect(page.callsOf('hotkey_pause')).toHaveLength(1);
    fireEvent.blur(field);
    expect(page.callsOf('hotkey_resume')).toHaveLength(1);
    expect(field.textContent).toBe('CtrlShiftR');
  });

  it.each([
    ['F9 alone', 'F9', {}, 'F9'],
    ['a letter with Control and Shift', 'KeyJ', { ctrlKey: true, shiftKey: true }, 'Control+Shift+J'],
    ['every modifier in order', 'Digit1', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }, 'Command+Control+Alt+Shift+1'],
    ['a keypad key', 'NumpadAdd', { altKey: true }, 'Alt+NumAdd'],
  ])('accepts %s', async (_name, code, mods, accelerator) => {
    const { field, onChange, page } = await drawField('screenshot', null);
    fireEvent.focus(field);
    press(field, code, mods);
    expect(onChange).toHaveBeenCalledWith(accelerator);
    // Capture ends and the shortcuts come back.
    expect(field.textContent).not.toBe('Press a combo…');
    expect(page.callsOf('hotkey_resume')).toHaveLength(1);
  });

  it.each([
    ['Shift alone', 'ShiftLeft', { shiftKey: true }],
    ['Control alone', 'ControlRight', { ctrlKey: true }],
    ['Super alone', 'MetaLeft', { metaKey: true }],
    ['a media key', 'MediaPlayPause', {}],
  ])('ignores %s and keeps capturing', async (_name, code, mods) => {
    const { field, onChange } = await drawField('screenshot', null);
    fireEvent.focus(field);
    press(field, code, mods);
    expect(onChange).not.toHaveBeenCalled();
    expect(field.textContent).toBe('Press a combo…');
  });

  it('ends capture on Escape without a change', async () => {
    const { field, onChange, page } = await drawField('recording', 'Control+Shift+R');
    fireEvent.focus(field);
    press(field, 'Escape', { key: 'Escape' });
    expect(onChange).not.toHaveBeenCalled();
    expect(field.textContent).toBe('CtrlShiftR');
    expect(page.callsOf('hotkey_resume')).toHaveLength(1);
  });

  it.each([
    ["the recording hotkey's accelerator", 'dictation', 'KeyR', { ctrlKey: true, shiftKey: true }, 'Already used by recording'],
    ['Control+K', 'recording', 'KeyK', { ctrlKey: true }, 'Already used by search in vorma'],
    ['Control+K from the assistant', 'agentStop', 'KeyK', { ctrlKey: true }, 'Already used by search in vorma'],
  ] as const)('refuses %s and keeps the old value', async (_name, action, code, mods, message) => {
    const { field, onChange } = await drawField(action, 'F7');
    fireEvent.focus(field);
    press(field, code, mods);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(field.textContent).toBe('F7');
    // A new capture clears the message.
    fireEvent.focus(field);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('resumes the shortcuts when it goes away while capturing', async () => {
    const { field, page, result } = await drawField('recording', 'F7');
    fireEvent.focus(field);
    expect(page.callsOf('hotkey_resume')).toHaveLength(0);
    result.unmount();
    expect(page.callsOf('hotkey_resume')).toHaveLength(1);
  });

  it('does not resume on unmount when it never paused', async () => {
    const { page, result } = await drawField('recording', 'F7');
    result.unmount();
    expect(page.callsOf('hotkey_resume')).toHaveLength(0);
  });

  it('captures on while pause and resume are refused, as this build does', async () => {
    const { field, onChange } = await drawField('recording', null, {});
    fireEvent.focus(field);
    press(field, 'F9');
    await act(flush);
    expect(onChange).toHaveBeenCalledWith('F9');
  });

  it('clears the value with "Clear", and shows "Not set" without one', async () => {
    const { onChange } = await drawField('recording', 'Command+Space');
    expect(screen.getByTestId('hotkey-field-recording').textContent).toBe('SuperSpace');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(onChange).toHaveBeenCalledWith(null);
    cleanup();
    await drawField('recording', null);
    expect(screen.getByTestId('hotkey-field-recording').textContent).toBe('Not set');
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
  });
});

describe('HotkeyField registration notes', () => {
  const status = { recording: { accelerator: 'F7', note: 'Already in use' }, dictation: null, screenshot: null, agentStop: null };

  it('shows the note of its own accelerator while not capturing', async () => {
    const { field } = await drawField('recording', 'F7', { ...CONTROLS, hotkey_status: status });
    expect(screen.getByTestId('hotkey-note').textContent).toBe('Already in use');
    fireEvent.focus(field);
    expect(screen.queryByTestId('hotkey-note')).toBeNull();
  });

  it.each([
    ['another accelerator', 'recording', 'F6', status],
    ['another action', 'dictation', 'F7', status],
    ['a failed status', 'recording', 'F7', refusal('hotkey_status is not available in this build yet')],
  ] as const)('shows none for %s', async (_name, action, value, answer) => {
    await drawField(action, value, { ...CONTROLS, hotkey_status: answer });
    expect(screen.queryByTestId('hotkey-note')).toBeNull();
  });
});
