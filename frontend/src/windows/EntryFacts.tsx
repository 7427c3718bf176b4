// What the program reports about itself, and a round trip of an event through
// the program and back: the main window's content until its chrome is built.
import { useEffect, useState, type ReactNode } from 'react';
import { listenNow, type Channel } from '../ipc/transport';
import { useCommand, type CommandState } from '../entry/useCommand';
import type { Boot } from '../boot/sequence';

export const PING_EVENT = 'vorma:ping';

interface Props {
  channel: Channel;
  boot: Boot;
}

function meetingCount(payload: unknown): number | null {
  const meetings = (payload as { meetings?: unknown } | null)?.meetings;
  return Array.isArray(meetings) ? meetings.length : null;
}

function describe(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === null || value === undefined) return '—';
  return JSON.stringify(value);
}

function Value<T>({ state, render }: { state: CommandState<T>; render: (v: T) => ReactNode }) {
  if (state.status === 'loading') return <span className="muted">Loading…</span>;
  if (state.status === 'failed') return <span className="error-text">{state.error}</span>;
  return <>{render(state.value)}</>;
}

export function EntryFacts({ channel, boot }: Props) {
  const environment = useCommand<unknown>(channel, 'app_get_environment');
  const providers = useCommand<string[]>(channel, 'calendar_list_conferencing_providers');
  const [lastPing, setLastPing] = useState<unknown>(undefined);
  const [sent, setSent] = useState(0);

  useEffect(() => listenNow(channel, PING_EVENT, (payload) => setLastPing(payload)), [channel]);

  const ping = () => {
    const n = sent + 1;
    setSent(n);
    channel.emit(PING_EVENT, { n, at: new Date().toISOString() });
  };

  return (
    <main className="entry">
      <header className="entry-header">
        <h1>Vorma</h1>
        <p className="muted">Meeting notes, transcribed on this machine.</p>
      </header>

      <section className="card">
        <dl className="facts">
          <dt>Mode</dt>
          <dd data-testid="boot-mode">
            {boot.mode === 'onboarding' ? 'Onboarding' : 'Application'}
            {boot.mode === 'app' && meetingCount(boot.payload) !== null && (
              <span className="muted"> · {meetingCount(boot.payload)} meetings</span>
            )}
          </dd>

          <dt>Environment</dt>
          <dd data-testid="environment">
            <Value state={environment} render={(v) => <code>{describe(v)}</code>} />
          </dd>

          <dt>Conferencing providers</dt>
          <dd>
            <Value
              state={providers}
              render={(list) => (
                <ul className="chips" data-testid="providers">
                  {(Array.isArray(list) ? list : []).map((p) => (
                    <li key={p} className="chip">
                      {p}
                    </li>
                  ))}
                </ul>
              )}
            />
          </dd>

          <dt>Last “{PING_EVENT}”</dt>
          <dd data-testid="last-ping">
            {lastPing === undefined ? (
              <span className="muted">None yet</span>
            ) : (
              <code>{describe(lastPing)}</code>
            )}
          </dd>
        </dl>
        <button type="button" className="button" data-testid="ping-button" onClick={ping}>
          Send ping
        </button>
      </section>
    </main>
  );
}
