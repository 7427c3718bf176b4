// The toast cards, stacked at the bottom right. Each card's ring fills with the
// elapsed share of its duration; time under the pointer or with the focus
// inside does not count. Dismissing plays a 180 ms closing transition. The
// whole text shows, wrapped (a long path breaks anywhere); a text taller than
// the card's share of the window scrolls inside the card.
//   <ToastStack />

import { useEffect, useRef, useState } from 'react';
import { AlertCircle, AlertTriangle, AudioLines, CheckCircle2, Info } from 'lucide-react';
import { useToastStore, type Toast } from '../../stores/toastStore';
import { cn } from './cn';

export const TOAST_TICK_MS = 50;
export const TOAST_CLOSE_MS = 180;

const levelIcon = {
  error: { Icon: AlertCircle, color: 'var(--rec)' },
  info: { Icon: Info, color: 'var(--ink-3)' },
  success: { Icon: CheckCircle2, color: 'var(--good)' },
  warning: { Icon: AlertTriangle, color: 'var(--warn)' },
} as const;

export function ToastCard({ toast, onRemove }: { toast: Toast; onRemove: (id: number) => void }) {
  const [share, setShare] = useState(0);
  const [closing, setClosing] = useState(false);
  const paused = useRef({ hover: false, focus: false });
  const elapsed = useRef(0);

  useEffect(() => {
    if (closing) return;
    let last = Date.now();
    const t = setInterval(() => {
      const now = Date.now();
      if (!paused.current.hover && !paused.current.focus) elapsed.current += now - last;
      last = now;
      const s = Math.min(1, elapsed.current / toast.duration);
      setShare(s);
      if (s >= 1) setClosing(true);
    }, TOAST_TICK_MS);
    return () => clearInterval(t);
  }, [closing, toast.duration]);

  useEffect(() => {
    if (!closing) return;
    const t = setTimeout(() => onRemove(toast.id), TOAST_CLOSE_MS);
    return () => clearTimeout(t);
  }, [closing, onRemove, toast.id]);

  const { Icon, color } = toast.icon === 'voice-print' ? { Icon: AudioLines, color: 'var(--good)' } : levelIcon[toast.level];
  const r = 9;
  const length = 2 * Math.PI * r;
  return (
    <div
      role={toast.level === 'error' ? 'alert' : 'status'}
      data-closing={closing}
      className="toast-card pointer-events-auto flex w-[360px] max-w-[calc(100vw-2rem)] gap-3 rounded-lg border border-[var(--overlay-line)] bg-overlay p-3 text-ink"
      style={{ boxShadow: 'var(--overlay-shadow)' }}
      onPointerEnter={() => (paused.current.hover = true)}
      onPointerLeave={() => (paused.current.hover = false)}
      onFocus={() => (paused.current.focus = true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) paused.current.focus = false;
      }}
    >
      <span className="relative mt-0.5 inline-flex h-6 w-6 shrink-0 items-center justify-center" style={{ color }}>
        <svg width={24} height={24} viewBox="0 0 24 24" className="absolute inset-0 -rotate-90" aria-hidden>
          <circle cx={12} cy={12} r={r} fill="none" stroke="currentColor" strokeOpacity={0.2} strokeWidth={1.5} />
          <circle
            cx={12}
            cy={12}
            r={r}
            fill="none"
            stroke="currentColor"
            strokeWidth={1.5}
            strokeDasharray={length}
            strokeDashoffset={length * (1 - share)}
            data-share={share}
          />
        </svg>
        <Icon size={12} aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <div data-testid="toast-text" className="max-h-[40vh] overflow-y-auto [overflow-wrap:anywhere]">
          <div className="text-sm font-medium">{toast.title}</div>
          {toast.message && <div className="mt-0.5 whitespace-pre-line text-xs text-ink-2">{toast.message}</div>}
        </div>
        <div className="mt-2 flex justify-end gap-1.5">
          <button type="button" className="h-6 rounded-sm px-2 text-xs text-ink-2 hover:bg-hover" onClick={() => setClosing(true)}>
            Dismiss
          </button>
          {toast.actions.map((a, i) => (
            <button
              key={a.label}
              type="button"
              className={cn(
                'h-6 rounded-sm px-2 text-xs',
                i === toast.actions.length - 1 ? 'bg-ink text-bg' : 'text-ink hover:bg-hover',
              )}
              onClick={() => {
                a.action();
                setClosing(true);
              }}
            >
              {a.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

export function ToastStack() {
  const toasts = useToastStore((s) => s.toasts);
  const remove = useToastStore((s) => s.removeToast);
  return (
    <div className="pointer-events-none fixed right-4 bottom-4 z-[1200] flex flex-col items-end gap-2">
      {toasts.map((t) => (
        <ToastCard key={t.id} toast={t} onRemove={remove} />
      ))}
    </div>
  );
}
