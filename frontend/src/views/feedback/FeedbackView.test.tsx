import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { configureExternalLinks, configureLinks } from '../../components/shared/links';
import { initialNavigation, useNavigationStore } from '../../stores/navigationStore';
import { deferred, flush, refusal, renderInPage, settle, type Answers } from '../meeting/testing/meetingPage';
import { FeedbackView } from './FeedbackView';

beforeEach(() => useNavigationStore.setState(initialNavigation()));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const showBug = (answers: Answers = {}) => renderInPage(<FeedbackView page="bug" />, answers);
const messageBox = () => screen.getByRole('textbox', { name: 'What happened' });
const emailBox = () => screen.getByRole('textbox', { name: 'Reply email' });
const sendButton = () => screen.getByRole('button', { name: 'Send bug report' });
const type = (box: HTMLElement, text: string) => fireEvent.change(box, { target: { value: text } });
const THANKS_TO_ME =
  "Thanks, we have your report. We read every one, and we'll reply to me@x.io as soon as we can. If you'd like an answer sooner, you can find us on Discord.";

describe('the landing page', () => {
  it('lists the five cards in order and opens the bug report from the first', () => {
    renderInPage(<FeedbackView page="landing" />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Send us feedback');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Report a bug',
      'Request a feature',
      'Join us on Discord',
      'Find us on socials',
      'Read the docs',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Report a bug' }));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'feedback', page: 'bug' });
  });

  it('opens a card link in the system browser', () => {
    const open = vi.fn(async () => null);
    configureLinks(open);
    configureExternalLinks({ socialBluesky: 'https://bsky.example/vorma' });
    renderInPage(<FeedbackView page="landing" />);
    fireEvent.click(screen.getByRole('link', { name: 'Bluesky' }));
    expect(open).toHaveBeenCalledWith('https://bsky.example/vorma');
  });
});

describe('the bug report form', () => {
  it('shows the field errors only after a send attempt, and sends nothing then', async () => {
    const page = showBug({ feedback_submit: null });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Report a bug');
    type(emailBox(), 'me@example');
    expect(screen.queryByText('Please enter a valid email address.')).toBeNull();
    expect(screen.getByText('We need an email address so we can follow up on the report.')).toBeTruthy();
    type(messageBox(), '   ');
    fireEvent.click(sendButton());
    await flush();
    expect(screen.getByText('Please describe the problem before sending.')).toBeTruthy();
    expect(screen.getByText('Please enter a valid email address.')).toBeTruthy();
    expect(screen.queryByText('We need an email address so we can follow up on the report.')).toBeNull();
    expect(messageBox().getAttribute('aria-invalid')).toBe('true');
    type(emailBox(), '');
    expect(screen.getByText('Please enter your email address.')).toBeTruthy();
    expect(page.callsOf('feedback_submit')).toEqual([]);
  });

  it('sends the trimmed report with both boxes on, thanks for 5 s and keeps the address', async () => {
    vi.useFakeTimers();
    const page = showBug({ feedback_submit: null });
    const [logs, system] = screen.getAllByRole('checkbox') as HTMLInputElement[];
    expect([logs!.checked, system!.checked]).toEqual([true, true]);
    fireEvent.click(logs!);
    type(messageBox(), '  The player froze  ');
    type(emailBox(), ' me@x.io ');
    fireEvent.click(sendButton());
    await act(settle);
    expect(page.callsOf('feedback_submit')).toEqual([
      { input: { message: 'The player froze', includeLogs: false, includeSystemInfo: true, replyEmail: 'me@x.io' } },
    ]);
    expect(screen.getByTestId('feedback-thanks').textContent).toBe(THANKS_TO_ME);
    expect(screen.queryByRole('button', { name: 'Send bug report' })).toBeNull();
    expect(screen.queryByText(/The fastest way to get help/)).toBeNull();
    expect((messageBox() as HTMLTextAreaElement).value).toBe('');
    expect((emailBox() as HTMLInputElement).value).toBe('me@x.io');
    expect((screen.getAllByRole('checkbox') as HTMLInputElement[]).map((c) => c.checked)).toEqual([true, true]);
    // The cleared message is not an error: the attempt was forgotten.
    expect(screen.queryByText('Please describe the problem before sending.')).toBeNull();
    act(() => void vi.advanceTimersByTime(4900));
    expect(screen.queryByTestId('feedback-thanks')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(200));
    expect(screen.queryByTestId('feedback-thanks')).toBeNull();
    expect(sendButton()).toBeTruthy();
  });

  it('sends once while a send is under way, and says so on the button', async () => {
    const answer = deferred();
    const page = showBug({ feedback_submit: () => answer.promise });
    type(messageBox(), 'It broke');
    type(emailBox(), 'me@x.io');
    fireEvent.keyDown(messageBox(), { key: 'Enter', ctrlKey: true });
    fireEvent.keyDown(emailBox(), { key: 'Enter', ctrlKey: true });
    await flush();
    const busy = screen.getByRole('button', { name: 'Sending…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(page.callsOf('feedback_submit')).toHaveLength(1);
    answer.resolve(null);
    await flush();
    expect(screen.getByTestId('feedback-thanks')).toBeTruthy();
  });

  it('shows the failure with its text, logs it, and clears it on an edit', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    showBug({ feedback_submit: refusal('Server returned 500: boom') });
    type(messageBox(), 'It broke');
    type(emailBox(), 'me@x.io');
    fireEvent.click(sendButton());
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Failed to send feedback: Server returned 500: boom');
    expect(log).toHaveBeenCalledWith('[feedback] submit failed:', 'Server returned 500: boom');
    expect((messageBox() as HTMLTextAreaElement).value).toBe('It broke');
    type(emailBox(), 'me@x.iox');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
