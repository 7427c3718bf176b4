import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../stores/testing/fakeBackend';
import { aTurn, drawWindow, setUp, store } from './testing';
import { readConsent } from './types';
import { readEarLook } from '../ear/earLook';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const flush = () => act(() => settle());
const question = () => screen.getByTestId('question-field') as HTMLTextAreaElement;

describe('asking', () => {
  it('sends the trimmed question on Enter and clears the field; Shift+Enter does not send', async () => {
    const { sent } = drawWindow({ agent_ask: { kind: 'working', turn: 'asked' } });
    act(() => setUp());
    expect(question().placeholder).toBe('Ask Nova…');
    expect(screen.getByRole('button', { name: 'Send' })).toHaveProperty('disabled', true);
    fireEvent.change(question(), { target: { value: '  What did Ana say?  ' } });
    fireEvent.keyDown(question(), { key: 'Enter', shiftKey: true });
    expect(sent('agent_ask')).toEqual([]);
    fireEvent.keyDown(question(), { key: 'Enter' });
    await flush();
    expect(sent('agent_ask')).toEqual([{ question: 'What did Ana say?' }]);
    expect(question().value).toBe('');
  });

  it.each([
    ['its own text', 'Too many questions are waiting.', 'Too many questions are waiting.'],
    ['the fallback', new Error('socket closed'), "Couldn't ask the assistant that."],
  ])('puts a refused question back with %s under it', async (_what, failure, shown) => {
    drawWindow({ agent_ask: failure instanceof Error ? failure : () => Promise.reject(failure) });
    act(() => setUp());
    fireEvent.change(question(), { target: { value: 'Deploy it' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await flush();
    expect(question().value).toBe('Deploy it');
    expect(screen.getByTestId('composer-error').textContent).toBe(shown);
  });

  it('asks about the meeting while recording', () => {
    drawWindow();
    act(() => setUp({}, { recording: true }));
    expect(question().placeholder).toBe('Ask about the meeting…');
  });

  it('shows the working bar with its kind, the waiting count and Stop', async () => {
    const { sent } = drawWindow();
    act(() => {
      setUp();
      store().setState({ kind: 'queued', turn: 'addressed', pending: 2 });
      store().setError('old');
    });
    const bar = screen.getByTestId('working-bar');
    expect(bar.textContent).toContain('Answering what was said out loud');
    expect(bar.textContent).toContain('+2');
    fireEvent.click(within(bar).getByRole('button', { name: 'Stop' }));
    await flush();
    expect(sent('agent_stop')).toHaveLength(1);
    expect(store().error).toBeNull();
  });

  it('hides the follow-on line when it runs out', async () => {
    vi.useFakeTimers();
    drawWindow();
    act(() => setUp({}, { follows: { question: 'What did Ana say?', expiresInMs: 5000 } }));
    expect(screen.getByTestId('follow-on').textContent).toContain('Follows on from: What did Ana say?');
    act(() => void vi.advanceTimersByTime(5000));
    expect(screen.queryByTestId('follow-on')).toBeNull();
  });
});

describe('holding to talk', () => {
  it('opens the microphone while held and closes it on release or when the window loses focus', async () => {
    const { sent } = drawWindow();
    act(() => setUp({}, { canHold: true }));
    const hold = screen.getByTestId('hold-to-talk');
    fireEvent.pointerDown(hold, { pointerId: 1 });
    fireEvent.pointerDown(hold, { pointerId: 1 });
    expect(sent('agent_listen_start')).toHaveLength(1);
    fireEvent.pointerUp(hold, { pointerId: 1 });
    expect(sent('agent_listen_stop')).toHaveLength(1);

    fireEvent.keyDown(hold, { key: ' ' });
    fireEvent.keyDown(hold, { key: ' ', repeat: true });
    act(() => store().setLook(readEarLook({ line: 'listeningNow', canHold: true, microphone: true })));
    expect(hold.className).toContain('text-rec-ink');
    expect(hold.querySelector('.bg-rec')).not.toBeNull();
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(sent('agent_listen_start')).toHaveLength(2);
    expect(sent('agent_listen_stop')).toHaveLength(2);
  });

  it('ends a hold that could not start, with the error', async () => {
    drawWindow({ agent_listen_start: () => Promise.reject('A meeting is using the microphone.') });
    act(() => setUp({}, { canHold: true }));
    fireEvent.pointerDown(screen.getByTestId('hold-to-talk'), { pointerId: 1 });
    await flush();
    expect(screen.getByTestId('composer-error').textContent).toBe('A meeting is using the microphone.');
  });

  it('is not offered when the look cannot hold', () => {
    drawWindow();
    act(() => setUp());
    expect(screen.queryByTestId('hold-to-talk')).toBeNull();
  });
});

describe('turns', () => {
  it('shows the newest turn, steps back, and moves to a new turn that arrives', () => {
    drawWindow();
    act(() => {
      setUp();
      store().turn(aTurn({ id: 'a', question: 'First?', body: 'One.' }));
      store().turn(aTurn({ id: 'q', question: 'Quiet', quiet: true }));
      store().turn(aTurn({ id: 'b', question: 'Second?', body: 'Two.' }));
    });
    const visible = () => screen.getAllByTestId('turn').filter((t) => !t.hidden).map((t) => t.dataset.turn);
    expect(visible()).toEqual(['b']);
    expect(screen.getByTestId('turn-stepper').textContent).toContain('2 of 2');
    fireEvent.click(screen.getByRole('button', { name: 'Earlier answer' }));
    expect(visible()).toEqual(['a']);
    expect(screen.getByRole('button', { name: 'Earlier answer' })).toHaveProperty('disabled', true);
    act(() => store().turn(aTurn({ id: 'c', status: 'working', body: '' })));
    expect(visible()).toEqual(['c']);
  });

  it('streams a working answer as Markdown with a caret and inert links', () => {
    drawWindow();
    act(() => {
      setUp();
      store().turn(aTurn({ status: 'working', body: '' }));
      store().delta({ id: 't1', text: 'See **[the doc](https://example.com)', restart: false });
    });
    const body = screen.getByTestId('answer-body');
    expect(body.querySelector('strong')?.textContent).toBe('the doc');
    expect(body.querySelector('a')).toBeNull();
    expect(body.dataset.streaming).toBe('true');
  });

  it('shows the phase before any text, then the work done and the program', () => {
    drawWindow();
    act(() => {
      setUp();
      store().turn(aTurn({ status: 'working', body: '', doing: 'thinking', phase: 'usingTool' }));
    });
    const phase = screen.getByTestId('phase-line');
    expect(phase.textContent).toContain('Thinking');
    expect([...phase.querySelectorAll('[data-step]')].map((s) => (s as HTMLElement).dataset.step)).toEqual(['done', 'done', 'current', 'later']);
    act(() =>
      store().turn(aTurn({ body: 'Done.', work: { read: 2, millis: 59_950 }, commands: [{ text: 'ls', failed: true }], refusal: { kind: 'command', count: 1, reason: 'outside', path: '/etc' } })),
    );
    expect(screen.queryByTestId('phase-line')).toBeNull();
    expect(screen.getByTestId('work-chips').textContent).toBe('read 2 files60.0s');
    fireEvent.click(screen.getByRole('button', { name: 'Ran 1 command' }));
    expect(screen.getByText('ls').textContent).toBe('lsfailed');
    expect(screen.getByText('A command was refused: it reached outside your folder.')).toBeTruthy();
    expect(screen.getByText('Ran with the assistant, which sends what it reads to its provider')).toBeTruthy();
  });

  it('asks a declined question again', async () => {
    const { sent } = drawWindow();
    act(() => {
      setUp();
      store().turn(aTurn({ declined: true, body: 'It sounded like small talk.' }));
    });
    expect(screen.getByTestId('declined').textContent).toContain("The assistant decided this wasn't meant for it.It sounded like small talk.");
    fireEvent.click(screen.getByRole('button', { name: 'Ask anyway' }));
    await flush();
    expect(sent('agent_ask_again')).toEqual([{ id: 't1' }]);
  });

  it('offers next steps and sees the turn that did one', async () => {
    const { sent } = drawWindow();
    act(() => {
      setUp();
      store().turn(aTurn({ id: 'p1', kind: 'proposed', body: 'Sent.' }));
      store().turn(
        aTurn({
          id: 'w1',
          kind: 'wrap',
          question: '',
          nextSteps: [
            { id: 's1', title: 'Send the notes', detail: 'To the team', status: 'answered', turn: 'p1', commands: 'ask' },
            { id: 's2', title: 'File the bug', detail: '', status: 'open', commands: 'off' },
            { id: 's3', title: 'Skip me', status: 'skipped' },
          ],
        }),
      );
    });
    const steps = screen.getByTestId('next-steps');
    expect(steps.textContent).toContain('Do it lets Nova change files in this folder. It cannot run commands.');
    expect(steps.textContent).toContain('Done');
    fireEvent.click(within(steps).getByRole('button', { name: 'Do it' }));
    await flush();
    expect(sent('agent_do_next_step')).toEqual([{ id: 's2' }]);
    fireEvent.click(within(steps).getByRole('button', { name: 'See it' }));
    expect(screen.getAllByTestId('turn').filter((t) => !t.hidden).map((t) => t.dataset.turn)).toEqual(['p1']);
  });
});

describe('consent', () => {
  const waiting = readConsent({ id: 'c1', turn: 't1', kind: 'command', command: 'make deploy', programs: ['make'], queued: 0 });

  it('allows a command and keeps the buttons off while deciding', async () => {
    let answer: (v: unknown) => void = () => {};
    const { sent } = drawWindow({ agent_decide: () => new Promise((done) => (answer = done)) });
    act(() => {
      setUp();
      store().turn(aTurn({ status: 'working', body: '' }));
      store().setConsent(waiting);
    });
    const card = screen.getByTestId('consent-card');
    expect(card.textContent).toContain('Nova wants to run a command');
    expect(card.querySelector('pre')?.textContent).toBe('make deploy');
    fireEvent.click(within(card).getByRole('button', { name: 'Allow' }));
    await flush();
    expect(sent('agent_decide')).toEqual([{ id: 'c1', answer: 'allow' }]);
    expect(within(card).getByRole('button', { name: 'Always allow make' })).toHaveProperty('disabled', true);
    await act(async () => answer(null));
    expect(within(card).getByRole('button', { name: 'Don’t run' })).toHaveProperty('disabled', false);
  });

  it.each([
    ['its own text', () => Promise.reject('That is no longer waiting for an answer.'), 'That is no longer waiting for an answer.'],
    ['the fallback', new Error('gone'), 'That is no longer waiting.'],
  ])('shows a request that is no longer waiting with %s and clears it', async (_what, failure, shown) => {
    const { sent } = drawWindow({ agent_decide: failure });
    act(() => {
      setUp();
      store().setConsent({ ...waiting!, turn: 'elsewhere' });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Always allow make' }));
    await flush();
    expect(sent('agent_decide')).toEqual([{ id: 'c1', answer: 'alwaysAllow' }]);
    expect(store().consent).toBeNull();
    expect(screen.queryByTestId('consent-card')).toBeNull();
    expect(screen.getByTestId('composer-error').textContent).toBe(shown);
  });
});

describe('footer and folder menu', () => {
  it('shows the status line with the name it listens for', () => {
    drawWindow();
    act(() => setUp({}, { line: 'listening', sayName: 'Nova' }));
    expect(screen.getByTestId('status-line').textContent).toBe('Listening for “Nova”');
  });

  it('switches the mode and lists the folders, switching to another', async () => {
    const { sent } = drawWindow({
      agent_workspace_menu: { current: 'ws1', workspaces: [{ id: 'ws1', name: 'acme', dir: '/a' }, { id: 'ws2', name: 'site', dir: '/b' }] },
    });
    act(() => setUp({ mode: 'onAddress' }));
    fireEvent.click(screen.getByRole('button', { name: 'On address' }));
    await flush();
    expect(sent('settings_set_agent_mode')).toEqual([{ mode: 'silent' }]);
    const folder = screen.getByTestId('folder-button');
    expect(folder.title).toBe('/home/me/acme\nClaude Code can only open files in this folder. It cannot run commands.');
    fireEvent.click(folder);
    await flush();
    const menu = screen.getByRole('menu', { name: 'Folders the assistant works in' });
    fireEvent.click(within(menu).getByText('site'));
    await flush();
    expect(sent('agent_use_workspace')).toEqual([{ id: 'ws2' }]);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('grows the card by the room the menu needs when the footer sits too high, and Escape closes only the menu', async () => {
    const nine = Array.from({ length: 9 }, (_, i) => ({ id: `w${i}`, name: `f${i}`, dir: `/f${i}` }));
    const { sent } = drawWindow({ agent_workspace_menu: { current: 'w0', workspaces: nine } });
    act(() => setUp());
    fireEvent.click(screen.getByTestId('folder-button'));
    await flush();
    expect(screen.getByTestId('menu-room').dataset.wantedHeight).toBe('246');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByTestId('menu-room')).toBeNull();
    await flush();
    expect(sent('agent_bubble_hide')).toEqual([]);
  });

  it('adds a picked folder', async () => {
    const { sent } = drawWindow({ agent_workspace_menu: { current: 'ws1', workspaces: [] }, agent_pick_folder: '/home/me/new' });
    act(() => setUp());
    fireEvent.click(screen.getByTestId('folder-button'));
    await flush();
    fireEvent.click(screen.getByText('Add folder'));
    await flush();
    expect(sent('agent_add_workspace')).toEqual([{ dir: '/home/me/new' }]);
  });
});

describe('without an assistant', () => {
  it.each([
    [{ line: 'noAssistant' }, 'Set up the assistant', 'Nothing runs until an assistant is set up.'],
    [{ line: 'needsFolder', name: 'Nova', needsFolder: true }, 'Choose a folder', 'Nothing runs until Nova has a folder.'],
  ])('%j offers "%s"', async (look, button, footer) => {
    const { sent } = drawWindow();
    act(() => {
      store().setProfile(null);
      store().setLook(readEarLook(look));
    });
    expect(screen.getByTestId('agent-footer').textContent).toBe(footer);
    fireEvent.click(screen.getByRole('button', { name: button }));
    await flush();
    expect(sent('settings_open')).toEqual([{ tab: 'Assistant' }]);
  });

  it('says an assistant that needs no folder is off for the meeting', () => {
    drawWindow();
    act(() => {
      store().setProfile(null);
      store().setLook(readEarLook({ line: 'name', name: 'Nova' }));
    });
    expect(screen.getByTestId('setup-panel').textContent).toContain('Nova is off for this meeting.');
    expect(screen.getByTestId('agent-footer').textContent).toBe('');
  });
});

describe('window keys and height', () => {
  it('hides on Escape and copies the selection through the back end', async () => {
    const { sent } = drawWindow();
    act(() => setUp());
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.change(question(), { target: { value: 'hello world' } });
    question().focus();
    question().setSelectionRange(0, 5);
    fireEvent.keyDown(window, { key: 'c', ctrlKey: true });
    fireEvent.keyDown(window, { key: 'c', ctrlKey: true, shiftKey: true });
    question().setSelectionRange(2, 2);
    fireEvent.keyDown(window, { key: 'c', ctrlKey: true });
    await flush();
    expect(sent('agent_bubble_hide')).toHaveLength(1);
    expect(sent('agent_copy')).toEqual([{ text: 'hello' }]);
  });

  it('reports the wanted height at most every 50 ms and only when it changed', async () => {
    vi.useFakeTimers();
    const { sent } = drawWindow();
    await act(async () => void vi.advanceTimersByTime(50));
    expect(sent('agent_bubble_height')).toEqual([{ height: 16 }]);
    act(() => setUp());
    await act(async () => void vi.advanceTimersByTime(50));
    expect(sent('agent_bubble_height')).toEqual([{ height: 16 }]);
  });
});
