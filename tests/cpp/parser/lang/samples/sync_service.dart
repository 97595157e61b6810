import 'dart:async';
import 'dart:convert';

import 'package:http/http.dart' as http;

import 'models.dart';

abstract class Repository<T> {
  Future<T?> find(String id);
  Future<void> put(T item);
}

mixin Logging {
  final List<String> _log = [];

  void log(String message) {
    _log.add('${DateTime.now()}: $message');
  }
}

enum SyncState { idle, running, failed }

class SyncService extends Repository<Item> with Logging implements Disposable {
  SyncService(this._client, {this.batchSize = 20});

  final http.Client _client;
  final int batchSize;
  SyncState state = SyncState.idle;
  final _controller = StreamController<Item>.broadcast();

  Stream<Item> get updates => _controller.stream;

  @override
  Future<Item?> find(String id) async {
    final response = await _client.get(Uri.parse('https://example.com/items/$id'));
    if (response.statusCode != 200) return null;
    return Item.fromJson(jsonDecode(response.body));
  }

  @override
  Future<void> put(Item item) async {
    await _client.post(Uri.parse('https://example.com/items'), body: jsonEncode(item.toJson()));
    _controller.add(item);
  }

  Future<int> syncAll(List<String> ids) async {
    state = SyncState.running;
    var done = 0;
    for (final id in ids) {
      final item = await find(id);
      if (item != null) {
        await put(item);
        done++;
      }
    }
    log('synced $done items');
    state = SyncState.idle;
    return done;
  }

  Stream<int> progress(int total) async* {
    for (var i = 0; i < total; i++) {
      yield i;
    }
  }

  @override
  void dispose() {
    _controller.close();
  }
}

Future<void> main() async {
  final service = SyncService(http.Client());
  await service.syncAll(['a', 'b']);
  service.dispose();
}
