// Plays the samples the game renders, each block at the audio-clock frame it was rendered
// for; silence where nothing came (before the first key, after a late frame).
class SeisendaSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.ring = new Float32Array(1 << 16);  // over a second at 48 kHz
        this.mask = this.ring.length - 1;
        this.port.onmessage = (e) => {
            const { at, samples } = e.data;
            // Nothing into what has played already, nor so far ahead that it would wrap.
            const from = Math.max(0, currentFrame - at);
            const to = Math.min(samples.length, currentFrame + this.ring.length - at);
            for (let i = from; i < to; ++i) this.ring[(at + i) & this.mask] = samples[i];
        };
    }
    process(inputs, outputs) {
        const out = outputs[0];
        const first = out[0];
        for (let i = 0; i < first.length; ++i) {
            const k = (currentFrame + i) & this.mask;
            first[i] = this.ring[k];
            this.ring[k] = 0;
        }
        for (let c = 1; c < out.length; ++c) out[c].set(first);
        return true;
    }
}
registerProcessor('seisenda-sound', SeisendaSound);
