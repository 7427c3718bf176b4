// The UI scale slider. Its label names the scale the window really uses (which
// may sit between steps) and the thumb sits on the nearest step; while the
// pointer drags, the label follows the thumb and the value is written once,
// on release. A drag still in progress when the tab goes away is written then,
// so it is not lost.
import { useEffect, useRef, useState } from 'react';
import { SettingsRow } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import type { TabProps } from '../tabProps';
import { DEFAULT_UI_SCALE, nearestScaleStep, scaleHint, UI_SCALE_STEPS } from './appearance';

function useEffectiveScale(stored: unknown): number {
  const { bridge } = usePage();
  const [effective, setEffective] = useState(DEFAULT_UI_SCALE);
  useEffect(() => {
    let live = true;
    bridge!.settings
      .getEffectiveUiScale()
      .then((value) => {
        if (live && typeof value === 'number' && Number.isFinite(value)) setEffective(value);
      })
      .catch((error: unknown) => console.error('[UiScaleRow] failed to get the effective scale:', error));
    return () => {
      live = false;
    };
  }, [bridge, stored]);
  return effective;
}

export function UiScaleRow({ settings, update }: Omit<TabProps, 'reset'>) {
  const effective = useEffectiveScale(settings.uiScale);
  const shown = nearestScaleStep(effective);
  const [draft, setDraft] = useState<number | null>(null);
  const drag = useRef<{ value: number } | null>(null);
  const latest = useRef({ update, shown });
  latest.current = { update, shown };

  const commit = (value: number) => {
    if (value !== latest.current.shown) latest.current.update({ uiScale: value });
  };
  const endDrag = () => {
    drag.current = null;
    setDraft(null);
  };

  useEffect(
    () => () => {
      if (drag.current) commit(drag.current.value);
    },
    [],
  );

  const value = draft ?? shown;
  return (
    <SettingsRow
      label="UI scale"
      hint={scaleHint(draft ?? effective)}
      control={
        <input
          type="range"
          aria-label="UI scale"
          min={UI_SCALE_STEPS[0]}
          max={UI_SCALE_STEPS[UI_SCALE_STEPS.length - 1]}
          step={5}
          value={value}
          className="w-48 accent-[var(--accent)]"
          onPointerDown={() => {
            drag.current = { value };
            setDraft(value);
          }}
          onChange={(e) => {
            const next = nearestScaleStep(Number(e.target.value));
            if (drag.current) {
              drag.current.value = next;
              setDraft(next);
            } else commit(next);
          }}
          onPointerUp={() => {
            if (!drag.current) return;
            const released = drag.current.value;
            endDrag();
            commit(released);
          }}
          onPointerCancel={endDrag}
          onLostPointerCapture={endDrag}
        />
      }
    />
  );
}
