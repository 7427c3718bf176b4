// The "Accounts" section: the connected calendar accounts with their status,
// reconnect and disconnect, their calendars when expanded, and the buttons
// that connect a new account.
import { useEffect, useRef, useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { SettingsSection } from '../../../components/settings';
import { Badge, Button, ErrorState, cn, useNow } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { connectionStatus, needsReconnect, PROVIDER_KINDS, providerOf, type CalendarConnection, type Tone } from './calendarRules';
import { ConnectionCalendars } from './ConnectionCalendars';
import { failureText } from './failureText';

/** How long a connect or reconnect button stays busy after its click, whatever the flow's length. */
export const CONNECT_BUSY_MS = 4000;

const TONE: Record<Tone, string> = { error: 'text-rec-ink', warn: 'text-warn-ink', muted: 'text-ink-3' };

/** Marks that clear themselves after the busy time. */
function useBusyMarks(): [ReadonlySet<string>, (key: string) => void] {
  const [marks, setMarks] = useState<ReadonlySet<string>>(new Set());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const mark = (key: string) => {
    setMarks((old) => new Set(old).add(key));
    const t = setTimeout(() => {
      timers.current.delete(t);
      setMarks((old) => {
        const next = new Set(old);
        next.delete(key);
        return next;
      });
    }, CONNECT_BUSY_MS);
    timers.current.add(t);
  };
  return [marks, mark];
}

export interface AccountsSectionProps {
  connections: CalendarConnection[] | null;
  loadError: unknown;
  refresh: number;
  reload(): void;
}

export function AccountsSection({ connections, loadError, refresh, reload }: AccountsSectionProps) {
  const { bridge } = usePage();
  const calendar = bridge!.calendar;
  const now = useNow(15_000) / 1000;
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [busy, markBusy] = useBusyMarks();
  const [disconnecting, setDisconnecting] = useState<string | null>(null);
  const [connectError, setConnectError] = useState<string | null>(null);
  const [rowErrors, setRowErrors] = useState<Readonly<Record<string, string>>>({});

  const connect = (kind: string) => {
    markBusy(`connect:${kind}`);
    setConnectError(null);
    calendar
      .connectOAuth(kind)
      .then(reload, (e: unknown) => setConnectError(failureText(e, "Couldn't connect.")));
  };
  const reconnect = (id: string) => {
    markBusy(`reconnect:${id}`);
    setRowErrors(({ [id]: _, ...rest }) => rest);
    calendar
      .reconnectOAuth(id)
      .then(reload, (e: unknown) => setRowErrors((old) => ({ ...old, [id]: failureText(e, "Couldn't reconnect.") })));
  };
  const disconnect = (id: string) => {
    setDisconnecting(id);
    calendar
      .disconnect(id)
      .catch((e: unknown) => console.error('[CalendarTab] disconnect failed:', e))
      .finally(() => {
        setDisconnecting(null);
        reload();
      });
  };
  const toggleOpen = (id: string) =>
    setOpen((old) => {
      const next = new Set(old);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  return (
    <SettingsSection
      title="Accounts"
      hint="Connect a calendar account to pre-fill recording titles and detect upcoming meetings. Calendar data never leaves your device."
      testId="calendar-accounts"
    >
      {connections === null ? (
        loadError ? (
          <ErrorState error={loadError} className="py-6" />
        ) : (
          <div className="px-4 py-3 text-sm text-ink-3">Loading…</div>
        )
      ) : connections.length === 0 ? (
        <div className="px-4 py-3 text-sm text-ink-3">No calendar accounts connected.</div>
      ) : (
        connections.map((c) => {
          const provider = providerOf(c.providerKind);
          const status = connectionStatus(c, now);
          const expanded = open.has(c.id);
          const reconnecting = busy.has(`reconnect:${c.id}`);
          const rowBusy = reconnecting || disconnecting === c.id;
          return (
            <div key={c.id} data-testid={`calendar-connection-${c.id}`} className="border-t border-line first:border-t-0">
              <div className="flex items-center justify-between gap-3 px-4 py-3">
                <div className="flex min-w-0 items-start gap-2">
                  <button
                    type="button"
                    aria-label={expanded ? 'Collapse calendars' : 'Expand calendars'}
                    aria-expanded={expanded}
                    className="mt-0.5 rounded p-0.5 text-ink-3 hover:bg-hover hover:text-ink"
                    onClick={() => toggleOpen(c.id)}
                  >
                    {expanded ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                  </button>
                  <div className="min-w-0">
                    <div className="flex items-center gap-1.5 text-sm text-ink">
                      <span>{provider?.label ?? c.providerKind}</span>
                      {provider?.experimental && <Badge kind="warn">Experimental</Badge>}
                      <span className="truncate text-ink-2">· {c.accountLabel}</span>
                    </div>
                    <div data-testid="calendar-connection-status" className={cn('mt-0.5 text-xs', TONE[status.tone])}>
                      {status.text}
                    </div>
                    {rowErrors[c.id] && <div className="mt-0.5 text-xs text-rec-ink">{rowErrors[c.id]}</div>}
                  </div>
                </div>
                <div className="flex shrink-0 items-center gap-2">
                  {needsReconnect(c) && (
                    <Button size="sm" disabled={rowBusy} onClick={() => reconnect(c.id)}>
                      {reconnecting ? 'Reconnecting…' : 'Reconnect'}
                    </Button>
                  )}
                  <Button size="sm" kind="ghost" disabled={rowBusy} onClick={() => disconnect(c.id)}>
                    {disconnecting === c.id ? 'Disconnecting…' : 'Disconnect'}
                  </Button>
                </div>
              </div>
              {expanded && <ConnectionCalendars connectionId={c.id} refresh={refresh} />}
            </div>
          );
        })
      )}
      <div className="flex flex-wrap items-center gap-2 border-t border-line px-4 py-3">
        {PROVIDER_KINDS.map((p) => {
          const connecting = busy.has(`connect:${p.kind}`);
          return (
            <Button key={p.kind} size="sm" disabled={connecting} onClick={() => connect(p.kind)}>
              {connecting ? 'Connecting…' : p.addLabel}
              {p.experimental && <Badge kind="warn">Experimental</Badge>}
            </Button>
          );
        })}
        {connectError && <div className="ml-auto text-xs text-rec-ink">{connectError}</div>}
      </div>
    </SettingsSection>
  );
}
