// The dictation window's root: the dictation card, driven by the back end's
// dictation events, centred in the transparent window.
//   <DictationWindow />   (page "index.html?window=dictation")

import { useState } from 'react';
import { DictationCard } from '../components/cards/DictationCard';
import { useDictationHotkey } from '../views/dictations/useDictationHotkey';
import { useDictationWindow, type DictationPorts } from '../views/dictationWindow/useDictationWindow';
import { usePage } from './PageContext';

function DictationPanel({ ports }: { ports: DictationPorts }) {
  const { state, shown, setVariant, setDestination, undo } = useDictationWindow(ports);
  const hotkey = useDictationHotkey();
  if (!shown) return null;
  return (
    <div className="flex h-screen w-screen items-center justify-center p-3">
      <DictationCard
        state={state.card}
        controls={state.controls}
        level={state.caretLevel}
        dictationKey={String(state.transcriptKey)}
        onVariantChange={setVariant}
        onDestinationChange={setDestination}
        onUndo={undo}
        canRefine={state.controls?.canRefine === true}
        hotkeyLabel={hotkey}
        mode={state.controls?.panelMode ?? 'full'}
      />
    </div>
  );
}

export function DictationWindow() {
  const { bridge, core } = usePage();
  const [ports] = useState<DictationPorts | null>(() =>
    bridge && core
      ? {
          listen: (event, cb) => core.listen(event, cb),
          activeControls: () => bridge.dictation.activeControls(),
          blocked: () => bridge.dictation.blocked(),
          revealPanel: (epoch) => bridge.dictation.revealPanel(epoch),
          setVariant: (variant) => bridge.dictation.setVariant(variant),
          setDestination: (destination) => bridge.dictation.setDestination(destination),
          cancel: () => bridge.dictation.cancel(),
        }
      : null,
  );
  return <div data-testid="window-dictation">{ports && <DictationPanel ports={ports} />}</div>;
}
