import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { flush, refusal, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { useNavigationStore } from '../../../stores/navigationStore';
import type { Settings } from '../../../stores/settingsStore';
import { RecordingTab } from '../tabs/RecordingTab';

afterEach(cleanup);

const SETTINGS: Settings = {
  micMonitorDebounce: 1,
  autoStopEnabled: true,
  autoStopGracePeriod: 0,
  audioRecordingEnabled: true,
  audioSplitTracksEnabled: false,
  audioRetentionDays: null,
  hotkey: null,
  screenshotHotkey: null,
};

const TAGS = [
  { id: 1, name: 'Design', hue: 20, meetingCount: 2 },
  { id: 2, name: 'roadmap', hue: 200, meetingCount: 1 },
];

async function open(settings: Settings = {}, answers: Answers = {}) {
  const update = vi.fn();
  const page = renderInPage(<RecordingTab settings={{ ...SETTINGS, ...settings }} update={update} reset={() => {}} />, {
    call_apps_list: { overall: 'ask' },
    db_list_tags_with_usage: TAGS,
    ...answers,
  });
  await act(flush);
  return { page, update };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const rowOf = (name: string) => screen.getByRole('group', { name });
const tagRow = (name: string) => document.querySelector(`[data-testid="tag-row"][data-tag="${name}"]`) as HTMLElement;

async function rename(from: string, to: string) {
  const box = within(tagRow(from)).getByRole('textbox', { name: 'Rename tag' });
  fireEvent.focus(box);
  box.textContent = to;
  fireEvent.blur(box);
  await act(flush);
}

describe('recording behaviour tab', () => {
  it('keeps the steppers inside their bounds and greys the grace period while auto-stop is off', async () => {
    const { update } = await open({ micMonitorDebounce: 5 });
    expect(button('Increase detection delay').disabled).toBe(true);
    fireEvent.click(button('Decrease detection delay'));
    expect(update).toHaveBeenLastCalledWith({ micMonitorDebounce: 4 });
    expect(button('Decrease auto-stop grace period').disabled).toBe(true);
    fireEvent.click(button('Increase auto-stop grace period'));
    expect(update).toHaveBeenLastCalledWith({ autoStopGracePeriod: 1 });
    cleanup();

    await open({ autoStopEnabled: false, audioRecordingEnabled: false });
    expect(button('Increase auto-stop grace period').disabled).toBe(true);
    expect(screen.getByRole('switch', { name: 'Keep separate microphone and system tracks' })).toHaveProperty('disabled', true);
  });

  it('shows a stored retention the select does not offer as the bare number, and writes null for Never', async () => {
    const { update } = await open({ audioRetentionDays: 14 });
    const select = within(rowOf('Auto-delete recordings after')).getByRole('combobox');
    expect(select.textContent).toBe('14');
    fireEvent.click(select);
    fireEvent.click(screen.getByRole('option', { name: 'Never' }));
    expect(update).toHaveBeenLastCalledWith({ audioRetentionDays: null });
  });

  it('sets every app at once from "When a call starts", which shows no choice while they differ', async () => {
    const { page } = await open({}, { call_apps_list: { overall: null }, call_apps_apply: refusal('cap') });
    const row = rowOf('When a call starts');
    expect(row.textContent).toContain('Varies by app. Customise per app');
    const select = within(row).getByRole('combobox');
    expect(select.textContent).toBe('');
    fireEvent.click(select);
    fireEvent.click(screen.getByRole('option', { name: 'Ask first' }));
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([{ change: { kind: 'setEveryBehaviour', behaviour: 'ask' }, linkGeneration: null }]);
    // The refusal shows nowhere in this tab.
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.click(button('Customise per app'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'Meeting apps' });
  });

  it('does not send the behaviour every app already shares', async () => {
    const { page } = await open();
    expect(rowOf('When a call starts').textContent).toContain('Same for every app. ');
    fireEvent.click(within(rowOf('When a call starts')).getByRole('combobox'));
    fireEvent.click(screen.getByRole('option', { name: 'Ask first' }));
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([]);
  });
});

describe('tag manager', () => {
  it('says where tags come from while there are none', async () => {
    await open({}, { db_list_tags_with_usage: [] });
    expect(screen.getByText('Tags you add to a meeting show up here.')).toBeTruthy();
  });

  it('renames a tag to a new name', async () => {
    const { page } = await open({}, { db_rename_tag: null });
    expect(tagRow('Design').textContent).toContain('2 meetings');
    expect(tagRow('roadmap').textContent).toContain('1 meeting');
    await rename('Design', ' Product ');
    expect(page.callsOf('db_rename_tag')).toEqual([{ tagId: '1', name: 'Product' }]);
  });

  it('asks before merging onto a tag of the same name in other letter case, and keeps that tag’s spelling', async () => {
    const { page } = await open({}, { db_rename_tag: null });
    await rename('Design', 'ROADMAP');
    expect(page.callsOf('db_rename_tag')).toEqual([]);
    const question = screen.getByRole('alertdialog', { name: 'Merge tags' });
    expect(question.textContent).toContain(
      "Merge Design into roadmap? Their meetings combine and Design is removed. This can't be undone.",
    );
    // The editor went back to the stored name.
    expect(within(tagRow('Design')).getByRole('textbox').textContent).toBe('Design');
    fireEvent.click(within(question).getByRole('button', { name: 'Merge tags' }));
    await act(flush);
    expect(page.callsOf('db_rename_tag')).toEqual([{ tagId: '1', name: 'roadmap' }]);
  });

  it('shows each failure under its row', async () => {
    await open({}, { db_rename_tag: refusal('database is locked'), db_delete_tag: refusal('database is locked') });
    await rename('Design', 'Product');
    expect(within(tagRow('Design')).getByRole('alert').textContent).toBe("Couldn't rename this tag. Try again.");
    expect(within(tagRow('Design')).getByRole('textbox').textContent).toBe('Design');

    await rename('Design', 'Roadmap');
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Merge tags' }));
    await act(flush);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(within(tagRow('Design')).getByRole('alert').textContent).toBe("Couldn't merge these tags. Try again.");

    fireEvent.click(within(tagRow('roadmap')).getByRole('button', { name: 'Delete tag' }));
    const question = screen.getByRole('alertdialog', { name: 'Delete tag' });
    expect(question.textContent).toContain("Deleting roadmap removes it from 1 meeting. The meetings themselves aren't affected.");
    fireEvent.click(within(question).getByRole('button', { name: 'Delete tag' }));
    await act(flush);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(within(tagRow('roadmap')).getByRole('alert').textContent).toBe("Couldn't delete this tag. Try again.");
  });

  it('disables the row while a delete runs', async () => {
    let finish!: () => void;
    const { page } = await open({}, { db_delete_tag: () => new Promise<null>((done) => (finish = () => done(null))) });
    fireEvent.click(within(tagRow('Design')).getByRole('button', { name: 'Delete tag' }));
    const question = screen.getByRole('alertdialog');
    fireEvent.click(within(question).getByRole('button', { name: 'Delete tag' }));
    await act(flush);
    expect(within(question).getByRole('button', { name: 'Deleting…' })).toHaveProperty('disabled', true);
    expect(within(question).getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
    expect(page.callsOf('db_delete_tag')).toEqual([{ tagId: '1' }]);
    await act(async () => {
      finish();
      await flush();
    });
  });
});
