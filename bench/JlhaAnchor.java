// The jlha library's "-lh5-" encoder and decoder as an anchor of tolvan_anchor_bench, in a
// JVM of its own. Started with pairs of files (an input and our "-lh5-" stream of it), it
// checks that its decoder gives the input back from both our stream and its own, warms up
// the JIT on every job, says "ready", and then answers requests on standard input:
//
//   enc I N    encodes input I N times
//   dec I N    decodes our stream of input I N times
//
// with one line: the seconds one run took (the mean of the N, timed inside the JVM, so the
// start-up and the pipe are not counted). An empty line or the end of input ends it.

import java.io.BufferedReader;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Properties;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public final class JlhaAnchor {
  private static final Properties PROPERTIES = LhaProperty.getProperties();

  private static byte[] encode(byte[] input) throws IOException {
    ByteArrayOutputStream sink = new ByteArrayOutputStream(input.length + 1024);
    OutputStream out = CompressMethod.connectEncoder(sink, CompressMethod.LH5, PROPERTIES);
    out.write(input);
    out.close();
    return sink.toByteArray();
  }

  private static byte[] decode(byte[] stream, int size) throws IOException {
    InputStream in =
        CompressMethod.connectDecoder(
            new ByteArrayInputStream(stream), CompressMethod.LH5, PROPERTIES, size);
    byte[] out = new byte[size];
    int n = 0;
    while (n < size) {
      int got = in.read(out, n, size - n);
      if (got <= 0) break;
      n += got;
    }
    in.close();
    return n == size ? out : Arrays.copyOf(out, n);
  }

  private static long sink;

  private static double seconds(char kind, byte[] input, byte[] ours, int repeats)
      throws IOException {
    long start = System.nanoTime();
    for (int i = 0; i < repeats; ++i) {
      byte[] out = kind == 'e' ? encode(input) : decode(ours, input.length);
      sink += out.length + (out.length > 0 ? out[out.length / 2] : 0);
    }
    return (System.nanoTime() - start) / 1e9 / repeats;
  }

  public static void main(String[] args) throws IOException {
    int count = args.length / 2;
    byte[][] inputs = new byte[count][];
    byte[][] ours = new byte[count][];
    for (int i = 0; i < count; ++i) {
      inputs[i] = Files.readAllBytes(Paths.get(args[2 * i]));
      ours[i] = Files.readAllBytes(Paths.get(args[2 * i + 1]));
      if (!Arrays.equals(decode(ours[i], inputs[i].length), inputs[i])) {
        System.out.println("error: jlha did not decode our stream of " + args[2 * i]);
        return;
      }
      if (!Arrays.equals(decode(encode(inputs[i]), inputs[i].length), inputs[i])) {
        System.out.println("error: jlha's round trip failed on " + args[2 * i]);
        return;
      }
    }
    // Warm-up: every job for at least half a second and 20 runs, so the JIT has compiled
    // the hot paths before anything is timed.
    for (int i = 0; i < count; ++i) {
      for (char kind : new char[] {'e', 'd'}) {
        long start = System.nanoTime();
        for (int n = 0; n < 20 || System.nanoTime() - start < 500_000_000L; ++n) {
          seconds(kind, inputs[i], ours[i], 1);
        }
      }
    }
    System.out.println("ready");
    System.out.flush();

    BufferedReader requests = new BufferedReader(new InputStreamReader(System.in, "US-ASCII"));
    String line;
    while ((line = requests.readLine()) != null && !line.isEmpty()) {
      String[] f = line.split(" ");
      int i = Integer.parseInt(f[1]);
      double s = seconds(f[0].charAt(0), inputs[i], ours[i], Integer.parseInt(f[2]));
      System.out.println(s);
      System.out.flush();
    }
    if (sink == 1) System.err.print(" ");  // keeps the outputs alive
  }
}
