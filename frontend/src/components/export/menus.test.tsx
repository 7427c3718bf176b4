import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore, type Settings } from '../../stores/settingsStore';
import { useToastStore } from '../../stores/toastStore';
import { deferred, flush, pending, refusal, renderInPage, settle } from '../../views/meeting/testing/meetingPage';
import { ExportMenu } from './ExportMenu';
import { SendToMenu } from './SendToMenu';

const writeText = vi.fn(async (_text: string) => {});
Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });

const toasts = () => useToastStore.getState().toasts.map((t) => ({ level: t.level, title: t.title, message: t.message, key: t.key, actions: t.actions.map((a) => a.label) }));
const withSettings = (settings: Settings) => act(() => useSettingsStore.setState({ settings }));

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  writeText.mockClear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useSettingsStore.setState({ settings: null });
});

const item = (name: string | RegExp) => screen.getByRole('menuitem', { name });
const openExport = () => fireEvent.click(screen.getByRole('button', { name: 'Export recording' }));

describe('ExportMenu', () => {
  it('shows the failure of a command this build does not carry as a toast', async () => {
    renderInPage(<ExportMenu meetingId="m1" />);
    openExport();
    fireEvent.click(item('Save as PDF'));
    await flush();
    expect(toasts()).toEqual([
      { level: 'error', title: 'Export failed', message: pending('export_save_meeting'), key: undefined, actions: [] },
    ]);
    expect((item('Save as PDF') as HTMLButtonElement).disabled).toBe(false);
  });

  it('offers templates only when there is more than one, the default ticked, and exports with the choice', async () => {
    withSettings({ documentTemplates: [{ id: 'a', name: 'Brief' }, { id: 'b', name: 'Full' }], defaultTemplateId: 'b' });
    const page = renderInPage(<ExportMenu meetingId="m1" />, { export_compose_meeting: { markdown: '# Weekly' } });
    openExport();
    const choice = (name: string) => screen.getByRole('menuitemradio', { name });
    expect(choice('Full').getAttribute('aria-checked')).toBe('true');
    fireEvent.click(item('Copy to clipboard'));
    await flush();
    fireEvent.click(choice('Brief'));
    expect(choice('Brief').getAttribute('aria-checked')).toBe('true');
    fireEvent.click(item('Copied!'));
    await flush();
    expect(page.callsOf('export_compose_meeting')).toEqual([
      { meetingId: 'm1', templateId: null },
      { meetingId: 'm1', templateId: 'a' },
    ]);
    cleanup();
    withSettings({ documentTemplates: [{ id: 'a', name: 'Brief' }] });
    renderInPage(<ExportMenu meetingId="m1" />);
    openExport();
    expect(screen.queryByRole('group', { name: 'Template' })).toBeNull();
  });

  it('copies the document and reads "Copied!" for 2,000 ms from the last copy, staying open', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    renderInPage(<ExportMenu meetingId="m1" />, { export_compose_meeting: { markdown: '# Weekly' } });
    openExport();
    fireEvent.click(item('Copy to clipboard'));
    await act(settle);
    expect(writeText).toHaveBeenCalledWith('# Weekly');
    expect(item('Copied!')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1500));
    fireEvent.click(item('Copied!'));
    await act(settle);
    act(() => vi.advanceTimersByTime(1999));
    expect(item('Copied!')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(item('Copy to clipboard')).toBeTruthy();
  });

  it('does not claim a copy when the page has no clipboard', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    try {
      renderInPage(<ExportMenu meetingId="m1" />, { export_compose_meeting: { markdown: '# Weekly' } });
      openExport();
      fireEvent.click(item('Copy to clipboard'));
      await flush();
      expect(item('Copy to clipboard')).toBeTruthy();
      expect(toasts()[0]).toMatchObject({ title: 'Export failed', message: "The clipboard isn't available here" });
    } finally {
      Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    }
  });

  it('disables the three items while one runs', async () => {
    const save = deferred();
    renderInPage(<ExportMenu meetingId="m1" />, { export_save_meeting: () => save.promise });
    openExport();
    fireEvent.click(item('Save as markdown'));
    await flush();
    const disabled = ['Copy to clipboard', 'Save as markdown', 'Save as PDF'].map((n) => (item(n) as HTMLButtonElement).disabled);
    expect(disabled).toEqual([true, true, true]);
    save.resolve(null);
    await flush();
    // A cancelled save does nothing: no toast, and the menu stays.
    expect((item('Save as PDF') as HTMLButtonElement).disabled).toBe(false);
    expect(toasts()).toEqual([]);
  });

  it('raises the receipt for a saved file, replacing an older one, and closes', async () => {
    let n = 0;
    const page = renderInPage(<ExportMenu meetingId="m1" />, {
      export_save_meeting: () => (++n === 1 ? { path: '/home/me/Weekly.pdf', screenshots: 1 } : { path: 'C:\\x\\Other.md', screenshots: 0 }),
      export_reveal_file: null,
      export_open_file: refusal('No such file'),
    });
    openExport();
    fireEvent.click(item('Save as PDF'));
    await flush();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(page.callsOf('export_save_meeting')).toEqual([{ meetingId: 'm1', templateId: null, format: 'pdf' }]);
    const receipt = { level: 'info', title: 'Exported', key: 'export-receipt', actions: ['Show in folder', 'Open file'] };
    expect(toasts()).toEqual([{ ...receipt, message: 'Weekly.pdf and 1 screenshot' }]);

    useToastStore.getState().toasts[0]!.actions[0]!.action();
    await flush();
    expect(page.callsOf('export_reveal_file')).toEqual([{ filePath: '/home/me/Weekly.pdf' }]);
    // The program's refusal is shown, not swallowed.
    useToastStore.getState().toasts[0]!.actions[1]!.action();
    await flush();
    expect(toasts()[1]).toEqual({ level: 'error', title: "Couldn't open the file", message: 'No such file', key: undefined, actions: [] });
    useToastStore.setState({ toasts: [] });

    openExport();
    fireEvent.click(item('Save as markdown'));
    await flush();
    expect(toasts()).toEqual([{ ...receipt, message: 'Other.md' }]);
  });

  it('names the whole path, with no actions, where the file cannot be shown or opened', async () => {
    renderInPage(<ExportMenu meetingId="m1" />, {
      export_save_meeting: { path: '/home/me/Exports/Weekly.md', screenshots: 2, canOpen: false },
    });
    openExport();
    fireEvent.click(item('Save as markdown'));
    await flush();
    expect(toasts()).toEqual([
      { level: 'info', title: 'Exported', message: '/home/me/Exports/Weekly.md and 2 screenshots', key: 'export-receipt', actions: [] },
    ]);
  });

  it('warns in the receipt of characters the PDF could not draw', async () => {
    renderInPage(<ExportMenu meetingId="m1" />, {
      export_save_meeting: { path: '/home/me/Weekly.pdf', screenshots: 0, canOpen: true, undrawnCharacters: 2 },
    });
    openExport();
    fireEvent.click(item('Save as PDF'));
    await flush();
    expect(toasts()).toEqual([
      {
        level: 'warning',
        title: 'Exported',
        message: '2 characters could not be drawn: no installed font has them. Weekly.pdf',
        key: 'export-receipt',
        actions: ['Show in folder', 'Open file'],
      },
    ]);
  });

  it('stays shut while disabled', () => {
    renderInPage(<ExportMenu meetingId="m1" disabled />);
    openExport();
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('SendToMenu', () => {
  const actions = [
    { id: 'slack', name: 'Team channel', destination: { kind: 'slack', url: 'https://hooks.slack.com/services/T/B/x' }, payload: { format: 'document' } },
    { id: 'folder', name: '', destination: { kind: 'folder', directory: '/home/me/Notes' }, payload: { format: 'json' } },
    { id: 'bad', name: 'Old Discord', destination: { kind: 'discord', url: 'http://discord.com/api/webhooks/1/x' }, payload: { format: 'json' } },
  ];
  const settings = { postMeetingActions: actions, documentTemplates: [{ id: 't', name: 'Brief' }], defaultTemplateId: 't' };
  const openSend = () => fireEvent.click(screen.getByRole('button', { name: 'Send to' }));

  it('lists the usable actions with their payload labels', () => {
    withSettings(settings);
    renderInPage(<SendToMenu meetingId="m1" />);
    openSend();
    expect(screen.getAllByRole('menuitem').map((r) => r.textContent)).toEqual(['Team channelBrief', 'Untitled actionJSON']);
  });

  it('runs one action at a time, reading "Sending…", then says "Sent" and closes', async () => {
    withSettings(settings);
    const run = deferred();
    const page = renderInPage(<SendToMenu meetingId="m1" />, { export_run_action: () => run.promise });
    openSend();
    fireEvent.click(item(/Team channel/));
    await flush();
    expect(item(/Team channel/).textContent).toBe('Team channelSending…');
    expect(screen.getAllByRole('menuitem').every((r) => (r as HTMLButtonElement).disabled)).toBe(true);
    run.resolve(null);
    await flush();
    expect(page.callsOf('export_run_action')).toEqual([{ meetingId: 'm1', actionId: 'slack' }]);
    expect(toasts()).toEqual([{ level: 'info', title: 'Sent', message: 'Team channel', key: undefined, actions: [] }]);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['a folder says "Exported"', null, { level: 'info', title: 'Exported', message: 'Untitled action' }],
    ['a refusal raises the action’s failure', refusal('Folder is read-only'), { level: 'error', title: 'Untitled action failed', message: 'Folder is read-only' }],
  ])('%s', async (_name, answer, toast) => {
    withSettings(settings);
    renderInPage(<SendToMenu meetingId="m1" />, { export_run_action: answer });
    openSend();
    fireEvent.click(item(/Untitled action/));
    await flush();
    expect(toasts()).toEqual([{ ...toast, key: undefined, actions: [] }]);
  });

  it('shows a command this build does not carry as the action’s failure', async () => {
    withSettings(settings);
    renderInPage(<SendToMenu meetingId="m1" />);
    openSend();
    fireEvent.click(item(/Team channel/));
    await flush();
    expect(toasts()[0]).toMatchObject({ level: 'error', title: 'Team channel failed', message: pending('export_run_action') });
    expect((item(/Team channel/) as HTMLButtonElement).disabled).toBe(false);
  });

  it('points to the settings when nothing is set up', () => {
    withSettings({ postMeetingActions: [actions[2]] });
    renderInPage(<SendToMenu meetingId="m1" />);
    openSend();
    expect(screen.getByText('No destinations set up yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add one in Settings' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'Exports' });
  });
});
