// The notification window's root: one slot of the back end's pool. It follows
// the pool's instructions (assign, release, side, hover), shows the card of
// the current assignment, runs its display clock (paused while hovered) and
// reports readiness, clicks and dismissal back as events.
//   <NotificationWindow />   (page "index.html?window=notification&slot=2")

import { useEffect, useRef, useState } from 'react';
import { NotificationCard } from '../components/cards/NotificationCard';
import { readNotification, type CardNotification } from '../components/cards/notificationContent';
import { isRecord, num, str } from '../stores/backend';
import { usePage } from './PageContext';

export const VISIBLE_AFTER_MS = 50;
export const TICK_MS = 50;
export const EXIT_MS = 300;
export const FAILED_DISMISS_MS = 500;

export interface Assignment {
  id: string;
  slot: number;
  side: string;
  displayDurationMs: number;
}

export function readAssignment(v: unknown): Assignment | null {
  if (!isRecord(v)) return null;
  const id = str(v.id) ?? (typeof v.id === 'number' ? String(v.id) : null);
  const slot = num(v.slot);
  if (id === null || slot === null) return null;
  return { id, slot, side: str(v.side) ?? 'right', displayDurationMs: num(v.displayDurationMs) ?? 6000 };
}

/** What the slot window needs of the bridge. */
export interface NotificationPorts {
  getData(id: string): Promise<unknown>;
  slotAssignment(slot: number): Promise<unknown>;
  ready(id: string): void;
  click(id: string, actionId: string | null): void;
  dismiss(id: string): void;
  listen(event: string, cb: (payload: unknown) => void): () => void;
}

interface ControllerProps {
  id: string;
  durationMs: number;
  hovered: boolean;
  side: string;
  ports: NotificationPorts;
}

/** One notification's life: fetch, show, count down (paused while hovered), close, dismiss. */
export function CardController({ id, durationMs, hovered, side, ports }: ControllerProps) {
  const [data, setData] = useState<CardNotification | null>(null);
  const [failed, setFailed] = useState(false);
  const [visible, setVisible] = useState(false);
  const [closing, setClosing] = useState(false);
  const [progress, setProgress] = useState(0);
  const hoveredRef = useRef(hovered);
  hoveredRef.current = hovered;

  useEffect(() => {
    let live = true;
    ports
      .getData(id)
      .then((value) => {
        if (!live) return;
        if (value === null || value === undefined) {
          console.warn('[notification] No data returned for id:', id);
          setFailed(true);
        } else setData(readNotification(id, value));
      })
      .catch((error: unknown) => {
        if (!live) return;
        console.error('[notification] Failed to fetch notification data:', error);
        setFailed(true);
      });
    return () => {
      live = false;
    };
  }, [id, ports]);

  useEffect(() => {
    if (!data) return;
    const t = setTimeout(() => {
      setVisible(true);
      ports.ready(id);
    }, VISIBLE_AFTER_MS);
    return () => clearTimeout(t);
  }, [data, id, ports]);

  useEffect(() => {
    if (!visible || closing) return;
    let start: number | null = null;
    let paused = 0;
    let pauseStart: number | null = null;
    const t = setInterval(() => {
      const now = Date.now();
      if (start === null) start = now;
      if (hoveredRef.current) {
        if (pauseStart === null) pauseStart = now;
        return;
      }
      if (pauseStart !== null) {
        paused += now - pauseStart;
        pauseStart = null;
      }
      const p = Math.min(1, (now - start - paused) / durationMs);
      setProgress(p);
      if (p >= 1) {
        clearInterval(t);
        setClosing(true);
      }
    }, TICK_MS);
    return () => clearInterval(t);
  }, [visible, closing, durationMs]);

  useEffect(() => {
    if (!closing) return;
    const t = setTimeout(() => ports.dismiss(id), EXIT_MS);
    return () => clearTimeout(t);
  }, [closing, id, ports]);

  useEffect(() => {
    if (!failed) return;
    const t = setTimeout(() => ports.dismiss(id), FAILED_DISMISS_MS);
    return () => clearTimeout(t);
  }, [failed, id, ports]);

  if (!data) return <div className="h-full w-full" />;
  return (
    <NotificationCard
      notification={data}
      visible={visible}
      closing={closing}
      hovered={hovered}
      side={side === 'left' ? 'left' : 'right'}
      edgeGap
      progress={progress}
      onBodyClick={data.type === 'agent.proposal' ? () => ports.click(id, null) : undefined}
      onAction={(actionId) => {
        ports.click(id, actionId);
        setClosing(true);
      }}
      onClose={() => setClosing(true)}
    />
  );
}

/** The slot's state, following the pool; an assignment pulled at mount never overrides one from an event. */
export function NotificationSlot({ slot, ports }: { slot: number; ports: NotificationPorts }) {
  const [assignment, setAssignment] = useState<Assignment | null>(null);
  const [hovered, setHovered] = useState(false);
  const [side, setSide] = useState<string | null>(null);

  useEffect(() => {
    let eventSeen = false;
    const stops = [
      ports.listen('notification:assign', (p) => {
        const a = readAssignment(p);
        if (!a || a.slot !== slot) return;
        eventSeen = true;
        setHovered(false);
        setSide(a.side);
        setAssignment(a);
      }),
      ports.listen('notification:release', (p) => {
        if (!isRecord(p) || num(p.slot) !== slot) return;
        eventSeen = true;
        setHovered(false);
        setAssignment(null);
      }),
      ports.listen('notification:side', (p) => {
        const s = isRecord(p) ? str(p.side) : null;
        if (s !== null) setSide(s);
      }),
      ports.listen('notification:hover', (p) => {
        if (isRecord(p) && num(p.slot) === slot) setHovered(p.hovered === true);
      }),
    ];
    ports
      .slotAssignment(slot)
      .then((value) => {
        const a = readAssignment(value);
        if (a && !eventSeen) setAssignment(a);
      })
      .catch((error: unknown) => console.error('[notification] Failed to pull assignment:', error));
    return () => stops.forEach((stop) => stop());
  }, [slot, ports]);

  return (
    <div className="h-screen w-screen bg-transparent" data-testid="window-notification" data-slot={slot}>
      {assignment && (
        <CardController
        key={assignment.id}
        id={assignment.id}
        durationMs={assignment.displayDurationMs}
        hovered={hovered}
        side={side ?? assignment.side}
        ports={ports}
        />
      )}
    </div>
  );
}

export function NotificationWindow() {
  const { page, bridge, core } = usePage();
  const [ports] = useState<NotificationPorts | null>(() =>
    bridge && core
      ? {
          getData: (id) => bridge.notifications.getData(id),
          slotAssignment: (slot) => bridge.notifications.slotAssignment(slot),
          ready: (id) => bridge.notifications.ready(id),
          click: (id, actionId) => bridge.notifications.click(id, actionId),
          dismiss: (id) => bridge.notifications.dismiss(id),
          listen: (event, cb) => core.listen(event, cb),
        }
      : null,
  );
  if (!ports || page.slot === null)
    return <div className="h-screen w-screen bg-transparent" data-testid="window-notification" data-slot={page.slot ?? undefined} />;
  return <NotificationSlot slot={page.slot} ports={ports} />;
}
